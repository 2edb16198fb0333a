#pragma once

#include "Engines/Controllers/GamepadElement.h"
#include "Engines/Controllers/GamepadState.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace palomir {

// What the controller hub needs of the platform's game-controller support: the connected
// controllers, a signal when that list changes, and each gamepad's value changes. Main thread
// only; every callback runs on the main thread with no lock held.
class GamepadBackend {
public:
    // Stable while the controller stays connected; a reconnected controller gets a new one.
    using GamepadId = std::int64_t;

    struct Controller {
        GamepadId id = 0;
        std::optional<std::string> vendorName;   // none when the controller reports no name
        bool extendedGamepad = false;            // a full gamepad: two sticks, triggers, d-pad
    };

    using ValueChangedHandler = std::function<void(const GamepadState& pad, GamepadElement changed)>;

    virtual ~GamepadBackend() = default;

    // Every connected controller, gamepad or not, in the platform's order.
    virtual std::vector<Controller> controllers() = 0;

    // Calls `onChange` after controllers connect or disconnect, until removed with the token.
    virtual int addConnectionObserver(std::function<void()> onChange) = 0;
    virtual void removeConnectionObserver(int token) = 0;

    // Sets (or, with an empty handler, clears) the value-changed handler of one gamepad. A
    // controller that disconnects loses its handler.
    virtual void setValueChangedHandler(GamepadId id, ValueChangedHandler handler) = 0;
};

} // namespace palomir
