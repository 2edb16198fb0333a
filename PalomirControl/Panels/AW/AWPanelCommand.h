#pragma once

#include "Camera/PTZAxis.h"

#include <cstdint>
#include <string>
#include <type_traits>
#include <variant>

namespace palomir {

// What an AW panel asked for. Equal by case and payload. Speeds are signed, -1…1.
struct AWPanelCommand {
    struct Drive {
        PTZAxis axis;
        double speed;
        bool operator==(const Drive&) const = default;
    };
    struct DrivePanTilt {
        double pan;
        double tilt;
        bool operator==(const DrivePanTilt&) const = default;
    };
    struct RecallPreset {
        std::int64_t number; // as the panel sent it; the receiver judges it
        bool operator==(const RecallPreset&) const = default;
    };
    struct StorePreset {
        std::int64_t number;
        bool operator==(const StorePreset&) const = default;
    };
    struct AutoFocus {
        bool on;
        bool operator==(const AutoFocus&) const = default;
    };
    struct AutoIris {
        bool on;
        bool operator==(const AutoIris&) const = default;
    };
    struct PowerOn {
        bool on; // false: standby
        bool operator==(const PowerOn&) const = default;
    };
    struct Unhandled { // the whole command text of a request that decodes to nothing above
        std::string text;
        bool operator==(const Unhandled&) const = default;
    };

    using Case = std::variant<Drive, DrivePanTilt, RecallPreset, StorePreset, AutoFocus, AutoIris, PowerOn, Unhandled>;

    template <class T>
        requires std::is_constructible_v<Case, T>
    AWPanelCommand(T value) : value(std::move(value)) {}

    bool operator==(const AWPanelCommand&) const = default;

    Case value;
};

} // namespace palomir
