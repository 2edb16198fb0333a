#pragma once

namespace palomir {

// The element of a gamepad whose value changed. A d-pad change names the whole d-pad.
enum class GamepadElement {
    leftThumbstick, rightThumbstick, leftTrigger, rightTrigger, dpad,
    buttonA, buttonB, buttonX, buttonY, leftShoulder, rightShoulder,
    buttonMenu, buttonOptions, leftThumbstickButton, rightThumbstickButton,
};

} // namespace palomir
