#include "Core/CameraDriveQueue.h"

#include "Camera/CameraControlCentre.h"
#include "System/PalomirDiagnostics.h"

#include <string>

namespace palomir {

CameraDriveQueue::CameraDriveQueue(CameraControlCentre& control) : control_(control) {}

CameraDriveQueue::~CameraDriveQueue()
{
    executor_.stop();
}

void CameraDriveQueue::drive(Camera camera, Speeds speeds)
{
    enqueue("drive", [this, camera = std::move(camera), speeds = std::move(speeds)] {
        auto session = control_.session(camera);
        for (const auto& [axis, value] : speeds)
            session->drive(axis, value);
    });
}

void CameraDriveQueue::stop(Camera camera)
{
    enqueue("stop-camera", [this, camera = std::move(camera)] { control_.session(camera)->stopAllAxes(); });
}

void CameraDriveQueue::stopEverything()
{
    enqueue("stop", [this] { control_.stopEverything(); });
}

void CameraDriveQueue::drain()
{
    executor_.perform([] {});
}

void CameraDriveQueue::enqueue(const char* kind, std::function<void()> request)
{
    // Only a queue far beyond anything an operator or panel produces (WorkerPool::kMaxQueuedTasks)
    // refuses; the refusal leaves a trace, as a lost stop may leave a camera moving.
    if (!executor_.post(std::move(request)))
        PalomirDiagnostics::note(std::string("camera-drive-refused request=") + kind);
}

} // namespace palomir
