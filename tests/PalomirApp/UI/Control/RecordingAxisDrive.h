#pragma once

#include "Core/AxisDrive.h"

#include <vector>

namespace palomir::test {

// Every value a drive control sent, in order, for exact sequences.
class RecordingAxisDrive : public AxisDrive {
public:
    struct Sent {
        PTZAxis axis;
        double value;
        bool operator==(const Sent&) const = default;
    };

    void drive(PTZAxis axis, double value) override { sent.push_back({axis, value}); }
    void drivePanTilt(double pan, double tilt) override
    {
        sent.push_back({PTZAxis::pan, pan});
        sent.push_back({PTZAxis::tilt, tilt});
    }

    std::vector<Sent> sent;
};

} // namespace palomir::test
