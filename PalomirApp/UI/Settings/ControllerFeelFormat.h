#pragma once

#include <QString>

namespace palomir {

// The value texts of the controller feel card's sliders.
class ControllerFeelFormat {
public:
    // Ramps up to this many seconds read "Off".
    static constexpr double kRampOffAtMost = 0.01;

    ControllerFeelFormat() = delete;

    // The value times 100, truncated toward zero, then "%"; "—" when that is not a finite whole
    // number an int holds (a damaged stored mapping).
    static QString percentage(double value);
    static QString ramp(double seconds);
    static QString responseCurve(double exponent);
};

} // namespace palomir
