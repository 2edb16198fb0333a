#include "Core/ProgrammeFrameLoop.h"

#include "Audio/AudioTime.h"
#include "Core/AppState.h"
#include "Core/AtemPanelGlue.h"
#include "Core/CanvasSink.h"
#include "Core/ProgrammeAudioControl.h"
#include "Engines/Program/ClipMix.h"
#include "Engines/Program/NDIOutputEngine.h"
#include "Engines/Program/ProgramAudio.h"
#include "Engines/Program/ProgramCompositor.h"
#include "Engines/Program/ProgramRecorder.h"
#include "Engines/Program/ProgramSourceAudio.h"
#include "Engines/Program/StreamEngine.h"
#include "Models/MediaSlotStore.h"
#include "Panels/ATEM/ATEMSwitcherEmulator.h"
#include "Support/Trace.h"

#include <algorithm>

namespace palomir {

using Source = ProgramCompositor::Source;

ProgrammeFrameLoop::ProgrammeFrameLoop(AppState& state)
    : state_(state)
    , pacing_(state.scheduler(), [this] { return frameRate(); }, [this](std::int64_t periods) { frame(periods); })
{
}

void ProgrammeFrameLoop::startCanvas()
{
    pacing_.start();
}

void ProgrammeFrameLoop::stopCanvas()
{
    if (isOnAir() || state_.surfaces().atemPanelStatus.get().connectedPanels > 0)
        return;
    cancel();
    state_.programAudio().stopSynthetic();
    state_.environment().sourceAudio.setSource(std::nullopt);
}

void ProgrammeFrameLoop::cancel()
{
    pacing_.stop();
}

bool ProgrammeFrameLoop::isOnAir() const
{
    return state_.programRecorder().isRecording() || state_.streamEngine().state().kind == StreamEngine::State::Kind::live
        || state_.ndiOutput().isRunning();
}

double ProgrammeFrameLoop::frameRate() const
{
    return state_.streamEngine().settings.frameRate;
}

// While the stream is live its pump makes the frames; the schedule goes on so the loop resumes on
// time, without a burst, when the stream ends.
void ProgrammeFrameLoop::frame(std::int64_t periods)
{
    if (state_.streamEngine().state().kind != StreamEngine::State::Kind::live)
        canvasTick(periods);
}

void ProgrammeFrameLoop::canvasTick(std::int64_t periods, Made made)
{
    periods = std::max<std::int64_t>(periods, 1);
    // The pump's first frame follows the loop's last: it carries every period since, however long
    // the main thread took to go live, or the programme recording would fall behind real time.
    const bool live = state_.streamEngine().state().kind == StreamEngine::State::Kind::live;
    if (live && !pumpMakesFrames_)
        periods = std::max(periods, pacing_.periodsSinceLastFrame());
    pumpMakesFrames_ = live;
    auto& compositor = state_.compositor();
    compositor.tick(static_cast<double>(periods) / std::max(frameRate(), 1.0));
    state_.programAudio().sink().setGain(static_cast<float>(std::clamp(compositor.programAudioGain(), 0.0, 1.0)));
    if (compositor.isTransitioning())
        state_.environment().sourceAudio.setCrossfadeProgress(std::clamp(compositor.transition(), 0.0, 1.0));
    advanceClips(periods);
    settleClipStops();

    owed_.periods += periods;
    if (made)
        owed_.made.push_back(std::move(made));
    if (!compositor.isRendering())
        drawOwedFrame();
    settleAutoTransition();
    state_.atemPanelGlue().publishAtemState(false);
}

// The frame's hand-off time is taken as its pictures are, so drawing it off the main thread does
// not move the programme recording's sound. The sound follows the programme these pictures show,
// not the command that chose it: a frame drawn late shows a cut late, and so is it heard.
void ProgrammeFrameLoop::drawOwedFrame()
{
    OwedFrame frame = std::exchange(owed_, {});
    state_.programmeAudioControl().applyOwedRouting();
    const std::uint64_t handedAt = AudioTime::hostNow();
    auto drawn = [this, alive = std::weak_ptr<const bool>(alive_), frame = std::move(frame),
                  handedAt](ProgramCompositor::Pictures pictures) {
        if (!alive.lock())
            return;
        state_.canvasProgram().deliver(pictures.program);
        if (pictures.program) {
            state_.programRecorder().append(pictures.program, frame.periods, handedAt);
            state_.ndiOutput().append(pictures.program);
        }
        state_.canvasPreview().deliver(pictures.preview);
        for (const Made& made : frame.made)
            made(pictures.program);
        if (owed_.periods > 0 && !state_.compositor().isRendering())
            drawOwedFrame();
    };
    state_.compositor().renderFrame(state_.switcher().mediaSlots.get(), state_.slideStore(), std::move(drawn));
}

// The programme sound moves to the new source once the auto take that began it is over.
void ProgrammeFrameLoop::settleAutoTransition()
{
    if (state_.compositor().transition() != 0 || !wasTransitioning_)
        return;
    wasTransitioning_ = false;
    state_.environment().sourceAudio.settleCrossfade();
    state_.programmeAudioControl().updateProgrammeAudioRouting();
    state_.switcher().noteChange();
}

// Plays every loaded clip on by the frame's duration, and gives each its share of programme sound:
// full on programme, none elsewhere, cross-faded with a transition under way. A clip that ends on
// programme dissolves to preview, once: a repeated dissolve start would restart the sound's
// crossfade on every frame of it.
void ProgrammeFrameLoop::advanceClips(std::int64_t periods)
{
    // A copy: a clip's notices may change the list.
    const auto clips = state_.switcher().clips.get();
    if (clips.empty())
        return;
    auto& compositor = state_.compositor();
    const double frameDuration = static_cast<double>(periods) / std::max(frameRate(), 1.0);
    const bool tracing = Trace::enabled();
    for (const auto& [slot, clip] : clips) {
        clip->tick(frameDuration);
        const Source source = Source::slot(slot);
        double gain = compositor.program == source ? 1 : 0;
        if (compositor.isTransitioning()) {
            const double incoming = compositor.preview == source ? 1 : 0;
            gain += (incoming - gain) * std::clamp(compositor.transition(), 0.0, 1.0);
        }
        ClipMix::shared().setGain(slot, static_cast<float>(gain));
        if (tracing) {
            const auto counters = clip->audio()->takeCounters();
            if (counters.drops > 0 || counters.starves > 0)
                Trace::line("CLIP AUDIO ", "slot=" + std::to_string(slot) + " drops=" + std::to_string(counters.drops)
                                               + " starves=" + std::to_string(counters.starves));
        }
        if (clip->transport() == VideoClip::Transport::ended && compositor.program == source
            && !pendingClipStops_.contains(slot)) {
            compositor.startTransition();
            state_.programmeAudioControl().beginProgrammeAudioDissolve();
            pendingClipStops_.insert(slot);
            state_.switcher().noteChange();
        }
    }
}

// Once the dissolve is over, the clips it took off programme are paused and cued to their start;
// one the operator took back to programme meanwhile plays on.
void ProgrammeFrameLoop::settleClipStops()
{
    auto& compositor = state_.compositor();
    if (pendingClipStops_.empty() || compositor.isTransitioning())
        return;
    const auto& clips = state_.switcher().clips.get();
    for (int slot : pendingClipStops_) {
        if (compositor.program == Source::slot(slot))
            continue;
        if (auto clip = clips.find(slot); clip != clips.end()) {
            clip->second->pause();
            clip->second->cueToStart();
        }
    }
    pendingClipStops_.clear();
}

} // namespace palomir
