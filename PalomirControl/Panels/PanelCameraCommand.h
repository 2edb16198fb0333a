#pragma once

#include <variant>

namespace palomir {

// What a camera-control panel (VISCA, Pelco) asks of a camera, once decoded. Speeds are fractions
// of full speed, signed: positive turns right, moves up, zooms to tele, focuses far, opens the iris.
// Equal by case and payload.
struct PanelCameraCommand {
    struct Axes {
        double pan = 0;
        double tilt = 0;
        bool operator==(const Axes&) const = default;
    };
    struct Zoom {
        double speed = 0;
        bool operator==(const Zoom&) const = default;
    };
    struct Focus {
        double speed = 0;
        bool operator==(const Focus&) const = default;
    };
    struct Iris {
        double speed = 0;
        bool operator==(const Iris&) const = default;
    };
    struct RecallPreset {
        int number = 0;
        bool operator==(const RecallPreset&) const = default;
    };
    struct StorePreset {
        int number = 0;
        bool operator==(const StorePreset&) const = default;
    };
    struct SelectCamera {
        int camera = 0;
        bool operator==(const SelectCamera&) const = default;
    };
    // Stops pan and tilt.
    struct Stop {
        bool operator==(const Stop&) const = default;
    };

    using Case = std::variant<Axes, Zoom, Focus, Iris, RecallPreset, StorePreset, SelectCamera, Stop>;
};

} // namespace palomir
