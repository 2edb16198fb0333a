#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace palomir {

// Standard Base64 (RFC 4648 alphabet with "+" and "/"), strict: the text must be whole quads,
// padding only at the end, and no character is skipped.
class Base64 {
public:
    static std::optional<std::vector<std::uint8_t>> decode(std::string_view text);
    // With "=" padding, in one unbroken line however long the input.
    static std::string encode(std::span<const std::uint8_t> bytes);
};

} // namespace palomir
