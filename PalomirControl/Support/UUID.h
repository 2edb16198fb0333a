#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace palomir {

// A 128-bit identifier in the 8-4-4-4-12 hexadecimal form. Written in upper case; read in either
// case, so files written by other tools still load.
class UUID {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    UUID() = default;
    explicit UUID(const Bytes& bytes) : bytes_(bytes) {}

    // A fresh random (version 4) identifier from the kernel's random source.
    static UUID random();

    // None unless the text is exactly 36 characters: hex digits with hyphens at 8, 13, 18, 23.
    static std::optional<UUID> parse(std::string_view text);

    std::string string() const;
    const Bytes& bytes() const { return bytes_; }

    auto operator<=>(const UUID&) const = default;

private:
    Bytes bytes_{};
};

} // namespace palomir
