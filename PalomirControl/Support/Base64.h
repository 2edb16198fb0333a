#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace palomir {

// Standard Base64 (RFC 4648 alphabet with "=" padding).
class Base64 {
public:
    // One unbroken line: no line feeds however long the input.
    static std::string encode(std::span<const std::uint8_t> bytes);
};

} // namespace palomir
