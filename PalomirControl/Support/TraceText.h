#pragma once

#include <span>
#include <string>
#include <string_view>

namespace palomir {

// Peers' bytes made readable for trace lines, so one peer message always stays on one line.
class TraceText {
public:
    // The text in double quotes with C escapes: \r, \n, \t, \", \\ and \xNN for the other control
    // bytes (DEL included); everything else as it is.
    static std::string quoted(std::string_view text);

    // Upper-case hexadecimal bytes separated by blanks ("0D 0A").
    static std::string hex(std::span<const unsigned char> bytes);
    // A reply body as it is when it is UTF-8, else "<" + its byte count + " bytes>".
    static std::string body(std::string_view bytes);
};

} // namespace palomir
