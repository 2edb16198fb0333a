#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace palomir {

// Unpredictable numbers from the kernel's random source, for identifiers, tokens and codes that a
// stranger must not guess.
class SecureRandom {
public:
    static void fill(std::span<std::uint8_t> bytes);

    // A whole number in 0 ..< bound, every value equally likely (rejection sampling, so no value
    // is favoured by the modulo). bound must be above 0.
    static std::uint32_t uniform(std::uint32_t bound);

    // byteCount random bytes as upper-case hexadecimal, two characters a byte.
    static std::string hex(std::size_t byteCount);
};

} // namespace palomir
