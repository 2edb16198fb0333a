#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace palomir {

// The buttons of a game controller. The raw value (and JSON form) is the case name.
enum class ButtonSource {
    a, b, x, y, leftShoulder, rightShoulder, menu, options, leftStickButton, rightStickButton,
    dpadUp, dpadDown, dpadLeft, dpadRight,
};

inline constexpr std::array<ButtonSource, 14> allButtonSources {
    ButtonSource::a, ButtonSource::b, ButtonSource::x, ButtonSource::y,
    ButtonSource::leftShoulder, ButtonSource::rightShoulder, ButtonSource::menu,
    ButtonSource::options, ButtonSource::leftStickButton, ButtonSource::rightStickButton,
    ButtonSource::dpadUp, ButtonSource::dpadDown, ButtonSource::dpadLeft, ButtonSource::dpadRight,
};

std::string_view rawValue(ButtonSource source);
std::string_view title(ButtonSource source);
// Exactly one of the case names; any other text gives no value.
std::optional<ButtonSource> buttonSourceNamed(std::string_view raw);

} // namespace palomir
