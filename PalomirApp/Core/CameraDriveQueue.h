#pragma once

#include "Camera/Camera.h"
#include "Camera/PTZAxis.h"
#include "Support/SerialExecutor.h"

#include <utility>
#include <vector>

namespace palomir {

class CameraControlCentre;

// The one road every drive request and every stop of all movement takes to the cameras, in call
// order. A stop queued after a speed can never reach a session before it, so a camera never keeps
// moving on a speed that arrived late. Requests return at once; one worker thread looks up the
// camera's session (which may wait while that session is being replaced) and hands it the speeds,
// or has the control centre stop every camera. The sessions keep their own coalescing and pacing.
class CameraDriveQueue {
public:
    // One axis and its signed speed, as the session takes it.
    using Speeds = std::vector<std::pair<PTZAxis, double>>;

    // `control` must outlive the queue.
    explicit CameraDriveQueue(CameraControlCentre& control);
    // Carries out what is queued, then ends the worker.
    ~CameraDriveQueue();
    CameraDriveQueue(const CameraDriveQueue&) = delete;
    CameraDriveQueue& operator=(const CameraDriveQueue&) = delete;

    // Hands the speeds, in order and in one visit, to the camera's session.
    void drive(Camera camera, Speeds speeds);
    // Stops every axis of the camera's session.
    void stop(Camera camera);
    // Stops every axis of every session the control centre holds.
    void stopEverything();
    // Blocks until everything queued so far has been carried out: for the orderly shut-down and tests.
    void drain();

private:
    void enqueue(const char* kind, std::function<void()> request);

    CameraControlCentre& control_;
    SerialExecutor executor_ {"com.corbenhale.palomir.camera.drive"};
};

} // namespace palomir
