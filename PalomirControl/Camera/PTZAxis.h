#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace palomir {

// One driven axis of a PTZ camera. Values that travel with an axis are signed speeds -1…1.
// The raw value (and JSON form) is the case name.
enum class PTZAxis { pan, tilt, zoom, focus, iris };

inline constexpr std::array<PTZAxis, 5> allPTZAxes {
    PTZAxis::pan, PTZAxis::tilt, PTZAxis::zoom, PTZAxis::focus, PTZAxis::iris,
};

std::string_view rawValue(PTZAxis axis);
// Exactly one of the five case names; any other text gives no value.
std::optional<PTZAxis> ptzAxisNamed(std::string_view raw);

} // namespace palomir
