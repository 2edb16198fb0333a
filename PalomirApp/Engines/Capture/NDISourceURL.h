#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace palomir {

// The network address a remote NDI sender publishes for its source ("host:port"). Pure functions
// over the sender's text.
class NDISourceURL {
public:
    // The text before the last colon with the brackets of an IPv6 host removed; the whole text
    // when it has no colon.
    static std::string host(std::string_view url);

    // The first piece between colons (empty pieces dropped); none when the text is only colons.
    static std::optional<std::string> firstPiece(std::string_view url);
};

} // namespace palomir
