#pragma once

#include <string_view>

namespace palomir {

// ASCII white space and line ends, the only blanks the cameras' plain-text answers carry.
class WhiteSpace {
public:
    // The text without blanks, tabs, line ends, vertical tabs and form feeds at either end.
    static std::string_view trimmed(std::string_view text);
};

} // namespace palomir
