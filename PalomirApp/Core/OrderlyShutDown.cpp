#include "Core/OrderlyShutDown.h"

#include "Camera/CameraControlCentre.h"
#include "Camera/CameraDiscovery.h"
#include "Core/AppState.h"
#include "Core/CameraListUpkeep.h"
#include "Core/ControllerActions.h"
#include "Core/IsoRecordingControl.h"
#include "Core/ProgrammeFrameLoop.h"
#include "Core/RouterConnection.h"
#include "Core/RouterThumbnailScan.h"
#include "Core/StreamingControl.h"
#include "Core/SwitcherOperations.h"
#include "Engines/Capture/CameraCaptureHub.h"
#include "Engines/Capture/CameraFeedHub.h"
#include "Engines/Capture/DeckLinkWatch.h"
#include "Engines/Capture/NetworkCaptureHub.h"
#include "Engines/Capture/RecorderEngine.h"
#include "Engines/Capture/RecordingPreflight.h"
#include "Engines/Capture/RecordingScheduler.h"
#include "Engines/Controllers/ControllerHub.h"
#include "Engines/Program/NDIOutputEngine.h"
#include "Engines/Program/ProgramAudio.h"
#include "Engines/Program/ProgramRecorder.h"
#include "Engines/Program/StreamEngine.h"
#include "Panels/ATEM/ATEMSwitcherEmulator.h"
#include "Panels/AW/PanelListener.h"
#include "Panels/Pelco/PelcoPanelListener.h"
#include "Panels/StreamDeck/StreamDeckBridge.h"
#include "Panels/VISCA/ViscaPanelListener.h"
#include "Scheduling/BackgroundWork.h"
#include "System/PalomirDiagnostics.h"
#include "System/SettingsStore.h"

#include <chrono>
#include <utility>

namespace palomir {

// The USB and network channels record on their own clocks, outside the capture-card recorder's
// state: they count too (network channels started one by one included), or quitting would leave
// their files unfinished.
bool OrderlyShutDown::needsOrderlyShutdown() const
{
    return state_.capture().recorderState.get() != PALOMIR_RECORDER_IDLE || !state_.cameras().cameras.get().empty() ||
           state_.streamEngine().state().kind != StreamEngine::State::Kind::idle ||
           state_.programRecorder().isRecording() || state_.routing().thumbnailScan.get().has_value() ||
           state_.isoRecording().isRecording();
}

namespace {

// Work one step begins and a later step waits for.
class Awaited {
public:
    void finish()
    {
        finished_ = true;
        if (auto next = std::exchange(waiting_, nullptr))
            next();
    }
    void then(std::function<void()> next)
    {
        if (finished_)
            next();
        else
            waiting_ = std::move(next);
    }

private:
    bool finished_ = false;
    std::function<void()> waiting_;
};

long long orderlyShutDownMilliseconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

} // namespace

// What one shut-down's steps share while they run.
struct OrderlyShutDown::Run {
    std::vector<Step> steps;
    std::size_t besideRunning = 0; // steps begun beside the sequence that have not ended
    Next whenBesideEnded;          // the sequence, waiting for them
    Next done;
};

void OrderlyShutDown::shutDown(std::function<void()> done)
{
    PalomirDiagnostics::note("shutdown-begin");
    state_.settings().shuttingDown.set(true);
    const auto began = std::chrono::steady_clock::now();
    auto run = std::make_shared<Run>();
    run->steps = steps();
    run->done = [this, began, done = std::move(done)] {
        PalomirDiagnostics::note("shutdown-end ms=" + std::to_string(orderlyShutDownMilliseconds(began)));
        state_.settings().shuttingDown.set(false);
        done();
    };
    runFrom(std::move(run), 0);
}

// The steps begin in their order whatever runs beside; the sequence ends once every step has.
void OrderlyShutDown::runFrom(std::shared_ptr<Run> run, std::size_t index)
{
    const bool atTheEnd = index == run->steps.size();
    if ((atTheEnd || run->steps[index].order == Order::afterBeside) && run->besideRunning > 0) {
        run->whenBesideEnded = [this, run, index] { runFrom(run, index); };
        return;
    }
    if (atTheEnd) {
        run->done();
        return;
    }
    const Step& step = run->steps[index];
    if (step.order != Order::beside) {
        begin(step, [this, run, index] { runFrom(run, index + 1); });
        return;
    }
    ++run->besideRunning;
    begin(step, [run] {
        if (--run->besideRunning == 0)
            if (auto waiting = std::exchange(run->whenBesideEnded, nullptr))
                waiting();
    });
    runFrom(run, index + 1);
}

// Each step's line carries its time: a quit that ends late shows in the log which step held it, and
// a step past its budget says so.
void OrderlyShutDown::begin(const Step& step, Next ended)
{
    if (observer_)
        observer_(step.name);
    const auto began = std::chrono::steady_clock::now();
    step.run(began + step.budget, [alive = std::weak_ptr(alive_), name = step.name, budget = step.budget, began,
                                   ended = std::move(ended)] {
        if (alive.expired())
            return;
        const long long took = orderlyShutDownMilliseconds(began);
        PalomirDiagnostics::note("shutdown-step step=\"" + name + "\" ms=" + std::to_string(took));
        if (took > budget.count())
            PalomirDiagnostics::note("shutdown-step-overran step=\"" + name + "\" ms=" + std::to_string(took)
                                     + " budget=" + std::to_string(budget.count()));
        ended();
    });
}

OrderlyShutDown::Step OrderlyShutDown::beside(Step step)
{
    step.order = Order::beside;
    return step;
}

OrderlyShutDown::Step OrderlyShutDown::afterBeside(Step step)
{
    step.order = Order::afterBeside;
    return step;
}

OrderlyShutDown::Step OrderlyShutDown::atOnce(std::string name, std::function<void()> work, Budget budget)
{
    return {std::move(name), budget, [work = std::move(work)](Deadline, Next next) {
                work();
                next();
            }};
}

OrderlyShutDown::Step OrderlyShutDown::offMainThread(std::string name, std::function<void()> work, Budget budget)
{
    return {std::move(name), budget, [this, work = std::move(work)](Deadline, Next next) {
                BackgroundWork::run(
                    &state_,
                    [work] {
                        work();
                        return true;
                    },
                    [next = std::move(next)](bool) { next(); });
            }};
}

OrderlyShutDown::Step OrderlyShutDown::waiting(std::string name, Budget budget, std::function<void(Next next)> run)
{
    return {std::move(name), budget, [run = std::move(run)](Deadline, Next next) { run(std::move(next)); }};
}

std::vector<OrderlyShutDown::Step> OrderlyShutDown::steps()
{
    using namespace std::chrono_literals;
    AppState& state = state_;
    auto streamClosed = std::make_shared<Awaited>();
    return {
        atOnce("save the camera list",
               [&state] {
                   if (state.cameraListUpkeep().hasPendingPersist())
                       state.cameraListUpkeep().persist();
               }),
        atOnce("save the controller mapping and keyboard speeds",
               [&state] { state.controllerActions().savePendingSettings(); }),
        atOnce("stop the status timer", [&state] { state.isoRecording().stopStatusTimer(); }),
        atOnce("stop the preflight", [&state] { state.preflight().stop(); }),
        atOnce("stop the capture-card watch", [&state] { state.deckLinkWatch().stop(); }),
        atOnce("stop the game controllers", [&state] { state.controllers().stop(); }),
        atOnce("stop the keyboard driver", [&state] { state.keyboard().stop(); }),
        atOnce("release the camera feeds", [&state] { state.feeds().shutDown(); }),
        offMainThread("stop the discovery", [&state] { state.discovery().stop(); }),
        // Every surface that can move a camera stops taking commands first: a speed a panel sends
        // after the cameras were stopped would leave one moving once the application has ended.
        offMainThread("stop the AW panel listener", [&state] { state.panel().stop(); }),
        offMainThread("stop the VISCA and Pelco panel listeners",
                      [&state] {
                          state.viscaPanel().stop();
                          state.pelcoPanel().stop();
                      }),
        atOnce("stop the Stream Deck bridge", [&state] { state.streamDeck().stop(); }),
        offMainThread("stop every camera", [&state] { state.control().stopEverything(); }),
        offMainThread("stop the ATEM panel emulation", [&state] { state.atemPanel().stop(); }),
        // The live outputs end before the recordings are finished: the stream's encode and the
        // programme's compositing would otherwise take the processor from the writers emptying
        // their queues, which on a busy machine held the quit past its watchdog, and the window
        // would go on saying Live for all that time. The programme recording keeps what was drawn.
        // The frame loop goes first: once the stream no longer drives it, it would composite on its
        // own, taking the main thread from the stream's closing.
        atOnce("stop the programme frame loop", [&state] { state.programmeFrameLoop().cancel(); }),
        // The stream is over at once; its destinations close beside the recordings' steps, as a
        // close waits on its server, not on the processor, and a step further on waits for what
        // is left of it. One that has not closed in the engine's time is given up.
        {"stop the stream", kAtOnceBudget,
         [&state, streamClosed](Deadline, Next next) {
             state.streamEngine().shutDown([streamClosed] { streamClosed->finish(); });
             next();
         }},
        // The recordings' writers encode what they have queued until their step leaves only the
        // time to finish the files; pictures still queued then are dropped, counted and logged, so
        // a machine too busy to keep up still has every file finished within the budget.
        // The capture cards', USB and network recordings are finished by threads of their own, so
        // they finish beside each other: on a busy machine, one after another they took the quit
        // past its watchdog. The capture devices are released once all have ended.
        beside({"stop the capture-card recording", 2000ms,
                [&state](Deadline end, Next next) {
                    if (state.recorder().state() == PALOMIR_RECORDER_RECORDING)
                        state.recorder().stopRecording(end - kFinishCardFilesBudget, std::move(next));
                    else
                        next();
                }}),
        atOnce("stop the USB recordings", [&state] { state.cameraInputs().stopRecording(); }),
        beside(waiting("shut the USB captures down", 200ms,
                       [&state](Next next) { state.cameraInputs().shutDown(std::move(next)); })),
        beside({"shut the network channels down", 500ms,
                [&state](Deadline end, Next next) {
                    state.networkInputs().shutDown(std::move(next), end - kFinishFilesBudget);
                }}),
        afterBeside(waiting("release the capture devices", 300ms,
                            [&state](Next next) { state.recorder().releaseDevices(std::move(next)); })),
        // The programme's writer, behind on a busy machine, encodes the pictures it still holds
        // (up to about two and a half seconds of them) from the frame loop's stop to here.
        {"finish the programme recording", 2000ms,
         [&state](Deadline end, Next next) {
             state.programRecorder().shutDown(std::move(next), end - kFinishFilesBudget);
         }},
        waiting("let the stream's destinations close", StreamEngine::kShutDownLimit,
                [streamClosed](Next next) { streamClosed->then(std::move(next)); }),
        waiting("put the router's scanned output back", kOffMainThreadBudget,
                [&state](Next next) { state.routerThumbnailScan().restoreScanRouting(std::move(next)); }),
        atOnce("stop the NDI output", [&state] { state.ndiOutput().stop(); }),
        atOnce("stop the recording scheduler", [&state] { state.recordingScheduler().stop(); }),
        atOnce("stop the programme audio", [&state] { state.programAudio().stop(); }),
        waiting("disconnect the router", kOffMainThreadBudget,
                [&state](Next next) { state.routerConnection().disconnectRouter(std::move(next)); }),
        // Last, so the settings and lists every step above wrote are in their files before the
        // process ends.
        offMainThread(
            "write the settings and lists",
            [&state] {
                state.cameraListUpkeep().waitForSaves();
                state.switcherOperations().waitForSaves();
                state.streamingControl().waitForSaves();
                state.recordingScheduler().waitForSaves();
                state.environment().settings.flush();
            },
            200ms),
    };
}

} // namespace palomir
