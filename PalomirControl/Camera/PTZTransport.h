#pragma once

#include "Camera/Camera.h"
#include "Camera/CameraCommand.h"
#include "Camera/CameraProtocol.h"
#include "Camera/PTZAxis.h"

#include <chrono>
#include <cstdint>
#include <initializer_list>

namespace palomir {

// The one interface every camera control protocol is reached through. Every operation blocks
// until the camera has the command (the camera session calls them off the main thread, one at a
// time per camera) and reports a failure by throwing PTZError. Apart from the positions driveStep
// keeps, a transport keeps no state between calls, so concurrent calls from any thread are safe;
// pacing and coalescing belong to the session.
class PTZTransport {
public:
    using Seconds = std::chrono::duration<double>;

    // A set of axes.
    class Axes {
    public:
        constexpr Axes(std::initializer_list<PTZAxis> axes = {})
        {
            for (PTZAxis axis : axes)
                bits_ |= bit(axis);
        }
        constexpr bool contains(PTZAxis axis) const { return (bits_ & bit(axis)) != 0; }

    private:
        static constexpr unsigned bit(PTZAxis axis) { return 1U << static_cast<unsigned>(axis); }
        unsigned bits_ = 0;
    };

    // What the caller must know of the protocol to drive it well; by default none of it.
    struct Capabilities {
        // A pan or tilt command sets both axes, so one of them goes out with the other's speed.
        bool panTiltAsOneCommand = false;
        // Each delivery on these axes is a step rather than a speed, so a repeated value is wanted.
        Axes redelivered;
        // These axes go through driveStep, which steps from where the previous step left them.
        Axes steppedFromLast;
    };

    virtual ~PTZTransport() = default;

    // The protocol the transport speaks (not the camera record's: AW also serves ONVIF cameras).
    virtual CameraProtocol protocolKind() const = 0;

    virtual Capabilities capabilities() const { return {}; }

    // Starts `axis` at the signed speed (clamped to -1…1), or stops it with 0.
    virtual void drive(PTZAxis axis, double value, const Camera& camera) const = 0;

    // Pan and tilt in one step. By default pan then tilt; tilt is not sent when pan fails.
    virtual void drivePanTilt(double pan, double tilt, const Camera& camera) const;

    // One step of an axis in steppedFromLast, from the position the previous step left. A 0 ends
    // the movement and sends nothing: the next step starts from a fresh reading of the camera. A
    // failed step leaves the kept position as it was. By default a plain drive.
    virtual void driveStep(PTZAxis axis, double value, const Camera& camera);

    // Preset numbers count from 1 and reach the camera unchanged; one outside the transport's
    // range fails with invalidPreset before anything is sent.
    virtual void recallPreset(std::int64_t preset, const Camera& camera) const = 0;
    virtual void storePreset(std::int64_t preset, const Camera& camera) const = 0;

    virtual void send(CameraCommand command, const Camera& camera) const = 0;

    // True when the camera answers the transport's probe within `timeout`; false on any failure.
    virtual bool probe(const Camera& camera, Seconds timeout) const noexcept = 0;
};

} // namespace palomir
