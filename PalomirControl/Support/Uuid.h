#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace palomir {

// A 128-bit identity of a stored record. Written in the canonical 36-character form
// (8-4-4-4-12 hexadecimal digits with hyphens) in upper case; read in either case.
class Uuid {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    constexpr Uuid() = default;
    explicit constexpr Uuid(const Bytes& bytes) : bytes_(bytes) {}

    // A fresh random (version 4) identity.
    static Uuid random();

    // The identity written in canonical form, or none for any other text.
    static std::optional<Uuid> parse(std::string_view text);

    std::string string() const;
    const Bytes& bytes() const { return bytes_; }

    friend auto operator<=>(const Uuid&, const Uuid&) = default;

private:
    Bytes bytes_ {};
};

} // namespace palomir
