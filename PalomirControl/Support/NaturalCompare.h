#pragma once

#include <string_view>

namespace palomir {

// The ordering a file browser uses, in the C locale: letters compared without regard to ASCII
// case, runs of decimal digits compared by their numeric value ("Cam 2" before "cam 10").
class NaturalCompare {
public:
    // Negative, zero or positive as a sorts before, with or after b.
    static int compare(std::string_view a, std::string_view b);
    static bool less(std::string_view a, std::string_view b) { return compare(a, b) < 0; }
};

} // namespace palomir
