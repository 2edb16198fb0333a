#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace palomir {

// The analogue inputs of a game controller. The raw value (and JSON form) is the case name.
enum class AnalogSource { leftStickX, leftStickY, rightStickX, rightStickY, leftTrigger, rightTrigger };

inline constexpr std::array<AnalogSource, 6> allAnalogSources {
    AnalogSource::leftStickX, AnalogSource::leftStickY, AnalogSource::rightStickX,
    AnalogSource::rightStickY, AnalogSource::leftTrigger, AnalogSource::rightTrigger,
};

std::string_view rawValue(AnalogSource source);
std::string_view title(AnalogSource source);
// Exactly one of the case names; any other text gives no value.
std::optional<AnalogSource> analogSourceNamed(std::string_view raw);

} // namespace palomir
