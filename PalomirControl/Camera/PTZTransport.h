#pragma once

#include "Camera/Camera.h"
#include "Camera/CameraCommand.h"
#include "Camera/CameraProtocol.h"
#include "Camera/PTZAxis.h"

#include <chrono>
#include <cstdint>

namespace palomir {

// The one interface every camera control protocol is reached through. Every operation blocks
// until the camera has the command (the camera session calls them off the main thread, one at a
// time per camera) and reports a failure by throwing PTZError. A transport keeps no state between
// calls, so concurrent calls from any thread are safe; pacing and coalescing belong to the session.
class PTZTransport {
public:
    using Seconds = std::chrono::duration<double>;

    virtual ~PTZTransport() = default;

    // The protocol the transport speaks (not the camera record's: AW also serves ONVIF cameras).
    virtual CameraProtocol protocolKind() const = 0;

    // Starts `axis` at the signed speed (clamped to -1…1), or stops it with 0.
    virtual void drive(PTZAxis axis, double value, const Camera& camera) const = 0;

    // Pan and tilt in one step. By default pan then tilt; tilt is not sent when pan fails.
    virtual void drivePanTilt(double pan, double tilt, const Camera& camera) const;

    // Preset numbers count from 1 and reach the camera unchanged; one outside the transport's
    // range fails with invalidPreset before anything is sent.
    virtual void recallPreset(std::int64_t preset, const Camera& camera) const = 0;
    virtual void storePreset(std::int64_t preset, const Camera& camera) const = 0;

    virtual void send(CameraCommand command, const Camera& camera) const = 0;

    // True when the camera answers the transport's probe within `timeout`; false on any failure.
    virtual bool probe(const Camera& camera, Seconds timeout) const noexcept = 0;
};

} // namespace palomir
