#pragma once

#include "Camera/PTZAxis.h"
#include "Panels/Controllers/ControllerAction.h"

#include <string>
#include <variant>

namespace palomir {

// What the controller hub reports to the application core.
struct ControllerEvent {
    struct Connected {      // a gamepad has been attached
        std::string name;
        bool operator==(const Connected&) const = default;
    };
    struct Disconnected {   // a controller whose name was among the connected names has gone
        std::string name;
        bool operator==(const Disconnected&) const = default;
    };
    struct Unsupported {    // a controller that is not a full gamepad has been seen
        std::string name;
        bool operator==(const Unsupported&) const = default;
    };
    struct Axis {           // the shaped value of an axis changed (0 for every moving axis when a controller goes)
        PTZAxis axis;
        double value;
        bool operator==(const Axis&) const = default;
    };
    struct Action {         // a mapped button reads pressed
        ControllerAction action;
        bool operator==(const Action&) const = default;
    };

    using Case = std::variant<Connected, Disconnected, Unsupported, Axis, Action>;

    template <class T>
        requires std::is_constructible_v<Case, T>
    ControllerEvent(T value) : value(std::move(value)) {}

    bool operator==(const ControllerEvent&) const = default;

    Case value;
};

} // namespace palomir
