#pragma once

#include "Engines/Capture/CaptureSession.h"
#include "Engines/Capture/FrameSink.h"

#include <memory>
#include <optional>
#include <string>

namespace palomir {

// One open device of the USB/UVC capture hub (the hub names it `CameraCaptureHub::Session`): its
// capture session and the sink that session delivers to, with what the hub answers questions
// from. Held only by the hub's table; dropping it stops capture and then joins the sink's threads.
struct CameraCaptureHubSession {
    explicit CameraCaptureHubSession(ProgramSourceAudio* programme = nullptr) : sink(programme) {}

    // Declared before `capture` so that it is destroyed after it: capture delivers into the sink.
    FrameSink sink;
    std::unique_ptr<CaptureSession> capture;
    // Main thread only, like the hub.
    bool isRecording = false;
    std::optional<std::string> audioName; // a separate audio device joined as a second input
    bool carriesAudio = false;            // the device's own sound or a separate audio device
    std::optional<std::string> format;    // the device's format text, made when it was opened
};

} // namespace palomir
