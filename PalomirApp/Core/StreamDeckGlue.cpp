/*
 * Connects the Stream Deck bridge to the application state in both directions. A command arrives
 * in a hook, crosses to the main thread, goes through the actions table and is answered with a
 * snapshot taken afterwards; a thumbnail request goes on from there to the blocking pool, which
 * reads the file. Turning the link on or off takes two calls, setStreamDeckEnabled() to record the
 * choice and applyStreamDeckSettings() to act on it.
 */
#include "Core/StreamDeckGlue.h"

#include "Core/AppState.h"
#include "Core/CameraDriving.h"
#include "Core/IsoRecordingControl.h"
#include "Core/PanelListenersGlue.h"
#include "Core/PanelStatusRelay.h"
#include "Core/SwitcherOperations.h"
#include "Engines/Capture/PresetThumbnails.h"
#include "Engines/Program/StreamEngine.h"
#include "Scheduling/BackgroundWork.h"
#include "Support/BlockingIOPool.h"
#include "Support/FileUtil.h"

#include <algorithm>
#include <limits>
#include <functional>

namespace palomir {

namespace {

// The file's bytes, or none when it cannot be read (or is far beyond what the bridge passes on).
std::optional<std::vector<std::uint8_t>> thumbnailBytes(const std::filesystem::path& file)
{
    auto bytes = FileUtil::readFile(file, PresetThumbnails::kMaxCameraBytes);
    if (!bytes)
        return std::nullopt;
    return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

} // namespace

StreamDeckGlue::StreamDeckGlue(AppState& state) : state_(state), actions_(state) {}

void StreamDeckGlue::configureStreamDeck()
{
    StreamDeckBridge& bridge = state_.streamDeck();
    bridge.setOnStatus(PanelStatusRelay::into(state_.surfaces().streamDeckStatus, &context_));
    bridge.setOnCommand([this, guard = guard_](const StreamDeckProtocol::Request& request,
                                               StreamDeckBridge::CommandReply reply) {
        // `this` is used only inside the queued call, which the guard protects. The snapshot is
        // taken after apply(), so the plug-in sees the outcome of its own request; with the link
        // off nothing is performed, but the reply still goes out.
        BackgroundWork::postToMainThread(guard, [this, request, reply = std::move(reply)] {
            apply(request);
            reply(streamDeckSnapshot());
        });
    });
    // Once the glue is gone the plug-in still gets its answer: no thumbnail.
    bridge.setOnPresetThumbnail([this, guard = guard_](std::int64_t preset, StreamDeckBridge::ThumbnailReply reply) {
        // Posted without the guard as its context, since a call bound to the guard would be
        // dropped together with the reply. The guard is tested on the main thread instead.
        BackgroundWork::postToMainThread([this, guard, preset, reply = std::move(reply)] {
            if (guard)
                answerThumbnail(preset, reply);
            else
                reply(std::nullopt);
        });
    });
    // An axis keeps its speed until a later request changes it, and a plug-in that goes away in
    // the middle of a move can no longer send one.
    bridge.setOnClientDisconnected([this, guard = guard_] {
        BackgroundWork::postToMainThread(guard, [this] { state_.cameraDriving().stopAllMovement(); });
    });
}

void StreamDeckGlue::applyStreamDeckSettings()
{
    SerialTaskChain& jobs = state_.panelListeners().settingsJobs();
    jobs.add([this, &jobs](SerialTaskChain::Done done) {
        // The switch and the port are read here and handed over as plain values, so the work off
        // the main thread reads no application state.
        const bool on = state_.surfaces().streamDeckEnabled.get();
        const std::uint16_t port = state_.environment().ports.streamDeckPort;
        StreamDeckBridge& bridge = state_.streamDeck();
        jobs.offMainThread(
            [&bridge, on, port] {
                if (on)
                    bridge.start(port);
                else
                    bridge.stop();
            },
            [this, on, done = std::move(done)] {
                // A stopped bridge reports nothing.
                if (!on)
                    state_.surfaces().streamDeckStatus.set({false, StreamDeckBridge::kDefaultPort, 0, std::nullopt});
                // Called last, so the job counts as finished only once the bridge has started or
                // stopped and the status is set.
                done();
            });
    });
}

void StreamDeckGlue::setStreamDeckEnabled(bool on)
{
    state_.surfaces().streamDeckEnabled.set(on);
    state_.settings().reader.setFlag(kEnabledKey, on);
}

void StreamDeckGlue::publishStatus()
{
    if (state_.surfaces().streamDeckEnabled.get())
        state_.streamDeck().publish(streamDeckSnapshot());
}

void StreamDeckGlue::apply(const StreamDeckProtocol::Request& request)
{
    // The link may have been switched off while the request waited in the main thread's queue.
    if (!state_.surfaces().streamDeckEnabled.get())
        return;
    actions_.perform(request);
    state_.streamDeck().publish(streamDeckSnapshot());
}

StreamDeckBridge::Snapshot StreamDeckGlue::streamDeckSnapshot() const
{
    const ProgramCompositor& compositor = state_.compositor();
    const auto& cameras = state_.cameras();
    return {
        .program = buttonPosition(compositor.program),
        .preview = buttonPosition(compositor.preview),
        .recording = state_.isoRecording().isRecording(),
        .streaming = state_.streamEngine().state().kind == StreamEngine::State::Kind::live,
        .fadeToBlack = compositor.ftbActive,
        .autoFocus = cameras.autoFocus.get(),
        .autoIris = cameras.autoIris.get(),
        .transitionSeconds = compositor.transitionSeconds,
    };
}

std::int64_t StreamDeckGlue::buttonPosition(const StreamDeckActions::Source& source) const
{
    if (source.kind != StreamDeckActions::Source::Kind::channel)
        return 0;
    // This is the list that StreamDeckActions::source() reads, so a position can be sent back to
    // choose the same source: the third button gives 3 here, and 3 there gives sources[2].
    const auto sources = state_.switcherOperations().switcherSources();
    const auto found = std::find(sources.begin(), sources.end(), source);
    return found == sources.end() ? 0 : static_cast<std::int64_t>(found - sources.begin()) + 1;
}

// The selection is read here; the file is read and the answer sent from the blocking pool.
void StreamDeckGlue::answerThumbnail(std::int64_t preset, const StreamDeckBridge::ThumbnailReply& reply)
{
    const auto camera = state_.cameras().selectedCameraID.get();
    // The preset is any 64-bit integer, so its range is tested before the cast to int below.
    // Without a selected camera there is no key to look a file up by, and the answer is none.
    if (!camera || preset < std::numeric_limits<int>::min() || preset > std::numeric_limits<int>::max()) {
        reply(std::nullopt);
        return;
    }
    const auto file = PresetThumbnails::directory() / PresetThumbnails::presetKey(*camera, static_cast<int>(preset));
    // Holds copies of the path and the reply and nothing of the glue, so it can run after the glue
    // has gone.
    const std::function<void()> answer = [file, reply] { reply(thumbnailBytes(file)); };
    // When the pool does not take the task, the file is read on this thread, so the request still
    // gets its answer. `answer` is const, so passing it to post() cannot empty it.
    if (!BlockingIOPool::shared().post(answer))
        answer();
}

} // namespace palomir
