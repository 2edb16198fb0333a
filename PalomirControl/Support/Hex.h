#pragma once

#include <cstdint>
#include <optional>

namespace palomir {

class Hex {
public:
    // The value of one hexadecimal digit in either case; none for any other character.
    static std::optional<std::uint8_t> digitValue(char c);
};

} // namespace palomir
