#pragma once

#include <string>

namespace palomir {

// Numbers for trace and protocol texts, independent of the locale.
class NumberText {
public:
    // The shortest decimal that reads back as the same double, with ".0" after a whole number
    // (1.0, -0.5, 0.30000000000000004; 1e+300 stays as it is); "nan", "inf" and "-inf" otherwise.
    static std::string shortest(double value);

    // `decimals` digits after the point, as printf's "%.*f" writes it in the C locale (-0.51, 1.04).
    static std::string fixed(double value, int decimals);
};

} // namespace palomir
