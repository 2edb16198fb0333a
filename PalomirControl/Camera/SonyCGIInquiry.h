#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace palomir {

// The settings text a Sony CGI camera answers "/command/inquiry.cgi" with: key=value pairs joined
// by "&". Pure functions over the camera's bytes; none throws.
class SonyCGIInquiry {
public:
    using Settings = std::map<std::string, std::string>;

    // Pieces between "&" (empty ones dropped); the first "=" of a piece ends its key, the value may
    // hold further "=" or be empty; a piece without "=" is skipped; a later key replaces an earlier
    // one. Nothing is decoded or trimmed: a line break after the last value stays part of it.
    static Settings parse(std::string_view body);

    // The answer to "inq=system": the value of the first "ModelName=" piece (possibly empty), else
    // "Sony camera" when the text holds "CGIVersion=" anywhere, else none.
    static std::optional<std::string> modelName(std::string_view body);

    // The whole text as one integer with an optional "+" or "-"; none for anything else, including
    // a value outside 64 bits.
    static std::optional<std::int64_t> hexInteger(std::string_view text);
    static std::optional<std::int64_t> decimalInteger(std::string_view text);
};

} // namespace palomir
