#pragma once

#include "Camera/PTZAxis.h"

namespace palomir {

// The road on-screen drive controls send their speeds down: signed -1…1 per axis, 0 stopping it.
// The state's camera driving implements it for the selected camera; tests record the values.
class AxisDrive {
public:
    virtual ~AxisDrive() = default;
    virtual void drive(PTZAxis axis, double value) = 0;
    virtual void drivePanTilt(double pan, double tilt) = 0;
};

} // namespace palomir
