#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace palomir {

// A 128-bit identifier of a camera, a streaming destination or any other record that keeps its
// identity across runs. Its text form is the canonical 8-4-4-4-12 hexadecimal one, upper-case.
class UUID {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    // The nil identifier (all zero bytes).
    constexpr UUID() = default;
    explicit constexpr UUID(const Bytes& bytes) : bytes_(bytes) {}

    // A new random (version 4) identifier from the system's random source.
    static UUID random();

    // Accepts exactly the 8-4-4-4-12 form, hexadecimal digits in either letter case; anything
    // else (braces, missing hyphens, extra characters) gives none.
    static std::optional<UUID> fromString(std::string_view text);

    // The canonical upper-case text form.
    std::string uuidString() const;

    const Bytes& bytes() const { return bytes_; }

    friend auto operator<=>(const UUID&, const UUID&) = default;

private:
    Bytes bytes_{};
};

} // namespace palomir

template <>
struct std::hash<palomir::UUID> {
    std::size_t operator()(const palomir::UUID& id) const noexcept;
};
