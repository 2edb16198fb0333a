#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace palomir {

// The small text operations the RTSP message code shares. ASCII only: protocol keys, header
// names and numbers are ASCII.
class RTSPText {
public:
    // Pieces between separators, empty pieces dropped.
    static std::vector<std::string_view> split(std::string_view text, char separator);
    // Without leading and trailing blanks, tabs, CR and LF.
    static std::string_view trimmed(std::string_view text);
    static std::string lowercased(std::string_view text);
    // A decimal integer with an optional sign and nothing else; none when it does not fit.
    static std::optional<std::int64_t> integer(std::string_view text);
    // True when the text holds no blank and no control character, so it cannot break a request
    // line or a header line.
    static bool isSafeToken(std::string_view text);
};

} // namespace palomir
