#pragma once

#include "Panels/Controllers/ButtonSource.h"

#include <bitset>
#include <cstddef>

namespace palomir {

// The values of one gamepad at one moment: sticks -1…1 with up and right positive, triggers
// 0…1, and which buttons are pressed and which the pad has at all.
struct GamepadState {
    struct Stick {
        double x = 0;
        double y = 0;
    };

    Stick leftThumbstick;
    Stick rightThumbstick;
    double leftTrigger = 0;
    double rightTrigger = 0;

    bool isPressed(ButtonSource button) const { return pressed_.test(bit(button)); }
    void setPressed(ButtonSource button, bool down) { pressed_.set(bit(button), down); }
    // Options and the two stick clicks are missing on some pads; every other button is always there.
    bool has(ButtonSource button) const { return present_.test(bit(button)); }
    void setHas(ButtonSource button, bool present) { present_.set(bit(button), present); }

private:
    static std::size_t bit(ButtonSource button) { return static_cast<std::size_t>(button); }

    std::bitset<allButtonSources.size()> pressed_;
    std::bitset<allButtonSources.size()> present_ = std::bitset<allButtonSources.size()>().set();
};

} // namespace palomir
