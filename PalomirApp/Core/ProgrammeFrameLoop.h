#pragma once

#include "Core/FramePacing.h"
#include "PixelBuffer/PixelBufferRef.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace palomir {

class AppState;

// The programme's clock: while anything needs programme frames (the Switcher page, the programme
// recording, the NDI output, a connected ATEM panel) it makes one programme frame per frame period
// at the stream settings' rate. One frame steps the compositor, sets the programme and clip sound
// from it, plays the clips, settles the sound when an auto take has ended, and has programme and
// preview drawn off the main thread; once drawn, back on the main thread, they go into their sinks
// and the programme to the recorder and the NDI output, frames in order. At most one frame is
// being drawn: a frame stepped meanwhile is drawn when that one is back, with the periods of every
// frame stepped since, as a late frame is. While the stream is live the loop keeps its schedule but
// makes no frame: the stream's own pump calls canvasTick. Main thread only; owned by the state, so
// its pending frame, and a drawn frame coming back after it, go with it.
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

    // The programme of a frame once drawn (none when no buffer could be had), on the main thread.
    using Made = std::function<void(PixelBufferRef)>;
    // One programme frame after `periods` frame periods (at least 1): the switcher steps now, the
    // pictures follow; `made` gets the programme after the outputs have it.
    void canvasTick(std::int64_t periods, Made made = {});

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
    // Has the frame owed drawn, with every period stepped since the last frame drawn.
    void drawOwedFrame();
    void advanceClips(std::int64_t periods);
    void settleClipStops();
    void settleAutoTransition();

    AppState& state_;
    FramePacing pacing_;
    bool wasTransitioning_ = false;
    // Whether the stream's pump has made a frame since it went live.
    bool pumpMakesFrames_ = false;
    std::set<int> pendingClipStops_;
    // The frame stepped and not drawn yet: the periods since the last drawn and who waits for it.
    struct OwedFrame {
        std::int64_t periods = 0;
        std::vector<Made> made;
    };
    OwedFrame owed_;
    // Watched by a drawn frame on its way back: gone with the loop.
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

} // namespace palomir
