#pragma once

#include "Engines/Capture/CaptureAudioDevice.h"
#include "Engines/Capture/CapturePermissions.h"
#include "Engines/Capture/CaptureSession.h"
#include "Engines/Capture/CaptureVideoDevice.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace palomir {

class CaptureSampleDelegate;
class WorkerPool;

// The platform's capture devices as the USB/UVC capture hub sees them: lists, permission, and one
// capture session per opened video device.
class CaptureBackend {
public:
    // Where an opened session delivers: BGRA pictures posted to `videoQueue`, sound to
    // `audioQueue`, both handed to `delegate` there. A picture that arrives while the previous one
    // is still queued or being handled is discarded (late frames), so a slow delegate never backs
    // capture up. Queues and delegate must outlive the session.
    struct Outputs {
        CaptureSampleDelegate& delegate;
        WorkerPool& videoQueue;
        WorkerPool& audioQueue;
    };

    struct OpenRequest {
        std::string videoID;
        // A separate audio device joined as a second input; its sound is delivered in place of
        // any sound of the video device's own.
        std::optional<std::string> audioID;
    };

    struct Opened {
        std::unique_ptr<CaptureSession> session;
        // The separate audio device of the request was joined.
        bool audioAttached = false;
    };

    struct OpenFailure {
        enum class Kind {
            // The video input could not be made; for a device with sound of its own this is taken
            // for its sound failing.
            inputFailed,
            // Another application holds the device.
            busy,
            // The system refused the user the device.
            accessDenied,
        };
        Kind kind = Kind::inputFailed;
        std::string message; // the platform's sentence
        int code = 0;        // the platform's error code
    };

    using OpenResult = std::variant<Opened, OpenFailure>;

    virtual ~CaptureBackend() = default;

    virtual std::vector<CaptureVideoDevice> videoDevices() const = 0;
    virtual std::vector<CaptureAudioDevice> audioDevices() const = 0;
    // Called on any thread after a device was connected or disconnected.
    virtual void setOnDevicesChanged(std::function<void()> changed) = 0;
    virtual CapturePermissions& permissions() = 0;
    // A session that has not started yet, or why none could be made.
    virtual OpenResult open(const OpenRequest& request, const Outputs& outputs) = 0;
};

} // namespace palomir
