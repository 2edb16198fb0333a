#pragma once

#include "Core/AppEnvironment.h"
#include "Engines/Capture/V4L2CaptureBackend.h"
#include "Engines/Program/FFmpegLiveKit.h"
#include "Scheduling/QtMainThreadScheduler.h"

namespace palomir {

// The running application's environment: the settings file under the user's configuration
// folder, the Qt event loop's scheduler, V4L2 capture, ALSA sound, SDL game controllers, the
// FFmpeg live kit, the PCI bus and media core for capture cards, and the standard ports.
// Needs a QCoreApplication; main thread.
class SystemEnvironment {
public:
    SystemEnvironment();
    SystemEnvironment(const SystemEnvironment&) = delete;
    SystemEnvironment& operator=(const SystemEnvironment&) = delete;

    AppEnvironment& environment() { return environment_; }

private:
    QtMainThreadScheduler scheduler_;
    V4L2CaptureBackend capture_;
    FFmpegLiveKit liveKit_;
    AppEnvironment environment_;
};

} // namespace palomir
