#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace palomir {

// One driven axis. Axis values travelling with it elsewhere are signed speeds from -1 to 1.
class PTZAxis {
public:
    enum Kind : std::uint8_t { pan, tilt, zoom, focus, iris };

    constexpr PTZAxis(Kind kind = pan) : kind_(kind) {}
    constexpr operator Kind() const { return kind_; }

    static const std::array<PTZAxis, 5>& allCases();

    // Exactly "pan", "tilt", "zoom", "focus" or "iris"; any other text gives none.
    static std::optional<PTZAxis> fromRawValue(std::string_view raw);
    std::string_view rawValue() const;

private:
    Kind kind_;
};

} // namespace palomir

template <>
struct std::hash<palomir::PTZAxis> {
    std::size_t operator()(palomir::PTZAxis axis) const noexcept
    {
        return static_cast<std::size_t>(static_cast<palomir::PTZAxis::Kind>(axis));
    }
};
