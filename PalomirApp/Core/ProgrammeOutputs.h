#pragma once

#include <cstdint>
#include <filesystem>

namespace palomir {

class AppState;

// The programme's two local outputs: the programme recording and the NDI programme source. Both
// take their pictures from the canvas tick and their sound from the programme audio sink, so
// starting either keeps the frame loop running and routes the programme sound. Failures show in
// the engines' own error fields. Main thread only.
class ProgrammeOutputs {
public:
    // Repeats the programme recorder's and the NDI output's changes as the streaming facet's.
    explicit ProgrammeOutputs(AppState& state);

    // "Programme <take stamp>.mov" in the programme folder (else the ISO folder), at the canvas
    // size and the programme's frame rate.
    void startProgramRecording();
    // Starts the frame loop and the sound only when the sender was created.
    void startNDIOutput();
    // Start-up: the recording scheduler asks for, starts and stops the programme recording here.
    void installSchedulerHooks();

    // Shared with go-live. A capture-card channel on programme lends its signal's frame rate to the
    // stream settings; every other programme keeps the rate in force.
    void followProgrammeFrameRate();
    // The compositor renders at the stream settings' size.
    void fitCanvasToStream();

private:
    AppState& state_;
};

} // namespace palomir
