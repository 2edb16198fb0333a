#pragma once

#include "Core/FramePacing.h"
#include "PixelBuffer/PixelBufferRef.h"

#include <cstdint>
#include <set>

namespace palomir {

class AppState;

// The programme's clock: while anything needs programme frames (the Switcher page, the programme
// recording, the NDI output, a connected ATEM panel) it makes one programme frame per frame period
// at the stream settings' rate. One frame steps the compositor, sets the programme and clip sound
// from it, plays the clips, renders programme and preview into their sinks, hands the programme to
// the recorder and the NDI output, and settles the sound when an auto take has ended. While the
// stream is live the loop keeps its schedule but makes no frame: the stream's own pump calls
// canvasTick. Main thread only; owned by the state, so its pending frame goes with it.
class ProgrammeFrameLoop {
public:
    explicit ProgrammeFrameLoop(AppState& state);
    ProgrammeFrameLoop(const ProgrammeFrameLoop&) = delete;
    ProgrammeFrameLoop& operator=(const ProgrammeFrameLoop&) = delete;

    // Starts the loop unless it runs; its first frame is made at once.
    void startCanvas();
    // Stops the loop, unless the programme is on air or an ATEM panel is connected; then silences
    // the programme's synthetic sound and its source.
    void stopCanvas();
    // Stops the loop without those tests, for quitting.
    void cancel();
    bool isRunning() const { return pacing_.isRunning(); }

    // The programme recorder records, the stream is live or the NDI output runs.
    bool isOnAir() const;

    // One programme frame after `periods` frame periods (at least 1); the rendered programme.
    PixelBufferRef canvasTick(std::int64_t periods);

    // An auto take (or a panel's keyer dissolve) began: the frame that sees its transition over
    // settles the programme sound on the new source.
    void noteAutoTransition() { wasTransitioning_ = true; }
    bool wasTransitioning() const { return wasTransitioning_; }
    // A clip whose slot a dissolve takes off programme: paused and cued once the dissolve is over.
    void stopClipAfterDissolve(int slot) { pendingClipStops_.insert(slot); }
    const std::set<int>& pendingClipStops() const { return pendingClipStops_; }

private:
    double frameRate() const;
    void frame(std::int64_t periods);
    void advanceClips(std::int64_t periods);
    void settleClipStops();
    void settleAutoTransition();

    AppState& state_;
    FramePacing pacing_;
    bool wasTransitioning_ = false;
    // Whether the stream's pump has made a frame since it went live.
    bool pumpMakesFrames_ = false;
    std::set<int> pendingClipStops_;
};

} // namespace palomir
