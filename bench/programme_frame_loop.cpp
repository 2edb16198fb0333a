// The programme frame loop on the application state. First, one canvas tick at 1080p with four
// channels (synthetic 1080p devices), an overlay fading and a dissolve running, beside the
// compositor's bare render + renderPreview of the same pictures in the same run: median and p99
// wall milliseconds the tick holds the main thread and until its pictures are back, the ratio of the medians (the core's own cost over the two renders)
// and the share of the 40 ms and 20 ms frame periods the tick takes. Second, the real loop for
// 10 s at 50 fps with the programme recorder on: frames ticked and periods carried against the
// periods elapsed: equal when every frame was on time; under load fewer frames than periods, each
// late one carrying the periods it missed, so the periods carried still match the time elapsed.
#include "Percentile.h"
#include "Core/AppState.h"
#include "Core/ChannelSourcesControl.h"
#include "Core/FramePresenter.h"
#include "Core/ProgrammeFrameLoop.h"
#include "Core/SwitcherOperations.h"
#include "Engines/Capture/CameraCaptureHub.h"
#include "Engines/Program/ProgramCompositor.h"
#include "Engines/Program/ProgramRecorder.h"
#include "Engines/Program/StreamEngine.h"
#include "Models/MediaSlotStore.h"
#include "TestSupport/App/TestAppEnvironment.h"
#include "TestSupport/CoreApplication.h"
#include "TestSupport/MainLoop.h"

#include <benchmark/benchmark.h>

#include <QObject>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

namespace {

using namespace std::chrono_literals;
using palomir::bench::percentile;
using palomir::AppState;
using palomir::test::TestAppEnvironment;
using Source = palomir::ProgramCompositor::Source;
using Media = palomir::CapturePermissions::Media;

constexpr int kChannels = 4;
constexpr int kTicks = 300;
constexpr auto kLoopRun = 10s;
constexpr double kLoopRate = 50;
constexpr double kMeasuringDissolve = 1e6; // seconds

double milliseconds(std::chrono::steady_clock::duration span)
{
    return std::chrono::duration<double, std::milli>(span).count();
}

// Four 1080p devices on channels 0 … 3, programme dissolving from 0 to 1 and a full-frame overlay
// fading in, both slowly enough to last the whole run.
bool setUpShow(TestAppEnvironment& environment, AppState& state)
{
    environment.capture().syntheticPermissions().setStatus(Media::camera, palomir::CapturePermissions::Status::authorised);
    std::map<int, palomir::VideoSource> sources;
    for (int i = 0; i < kChannels; ++i) {
        palomir::SyntheticCaptureBackend::VideoDevice device;
        device.info = {"cam-" + std::to_string(i), "Cam " + std::to_string(i), "Acme", "1", false};
        device.width = 1920;
        device.height = 1080;
        environment.capture().connect(device);
        sources.emplace(i, palomir::VideoSource::camera(device.info.id));
    }
    state.cameraInputs().refreshDevices();
    state.channelSourcesControl().setChannelSources(sources);
    if (!palomir::test::runEventsUntil([&] {
            for (int i = 0; i < kChannels; ++i)
                if (!state.cameraInputs().frame("cam-" + std::to_string(i)))
                    return false;
            return true;
        }, 30s))
        return false;
    const auto slide = environment.home() / "third.png";
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
                                "color=c=red@0.5:s=1920x1080,format=rgba -frames:v 1 '" + slide.string() + "'";
    if (std::system(command.c_str()) != 0)
        return false;
    auto& switcher = state.switcherOperations();
    switcher.setSlide(slide, 1);
    // The slot takes its file once the copy, off the main thread, has ended.
    if (!palomir::test::runEventsUntil([&] { return state.switcher().loadingSlots.get().empty(); }, 30s))
        return false;
    switcher.setSlideRole(palomir::MediaSlot::Role::overlay, 1);
    auto& compositor = state.compositor();
    compositor.program = Source::channel(0);
    compositor.preview = Source::channel(1);
    switcher.setTransitionSeconds(1e6);
    switcher.setOverlaySeconds(1e6);
    switcher.autoTake();
    switcher.toggleOverlay(1);
    return true;
}

void CanvasTick1080pFourChannels(benchmark::State& state)
{
    TestAppEnvironment environment(TestAppEnvironment::Clock::qt);
    AppState& app = environment.state();
    if (!setUpShow(environment, app)) {
        state.SkipWithError("the devices or the slide were not ready");
        return;
    }
    auto& compositor = app.compositor();
    std::vector<double> mainThread, ticks, renders;
    for (auto _ : state) {
        for (int i = 0; i < kTicks; ++i) {
            auto began = std::chrono::steady_clock::now();
            bool made = false;
            app.programmeFrameLoop().canvasTick(1, [&](palomir::PixelBufferRef program) {
                benchmark::DoNotOptimize(program);
                made = true;
            });
            mainThread.push_back(milliseconds(std::chrono::steady_clock::now() - began));
            palomir::test::pumpUntil([&] { return made; });
            ticks.push_back(milliseconds(std::chrono::steady_clock::now() - began));
            began = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(compositor.render(app.switcher().mediaSlots.get(), app.slideStore()));
            benchmark::DoNotOptimize(compositor.renderPreview(app.switcher().mediaSlots.get(), app.slideStore()));
            renders.push_back(milliseconds(std::chrono::steady_clock::now() - began));
            palomir::test::pumpUntil([] { return true; });
        }
    }
    const double tick = percentile(ticks, 0.5), render = percentile(renders, 0.5);
    state.counters["main_thread_median_ms"] = percentile(mainThread, 0.5);
    state.counters["main_thread_p99_ms"] = percentile(mainThread, 0.99);
    state.counters["tick_median_ms"] = tick;
    state.counters["tick_p99_ms"] = percentile(ticks, 0.99);
    state.counters["renders_median_ms"] = render;
    state.counters["renders_p99_ms"] = percentile(renders, 0.99);
    state.counters["ratio"] = tick / render;
    state.counters["share_of_40ms"] = tick / 40;
    state.counters["share_of_20ms"] = tick / 20;
    state.counters["still_transitioning"] = compositor.isTransitioning() ? 1 : 0;
}

// Counts the programme frames the loop shows.
class CountingView : public QObject, public palomir::FramePresenter {
public:
    void present(const palomir::PixelBufferRef&) override { ++frames; }
    std::int64_t frames = 0;
};

// Argument 1: the show above; 0: black on both buses, no device, so the figure is the loop's own.
void RealLoop50fpsWithRecorder(benchmark::State& state)
{
    TestAppEnvironment environment(TestAppEnvironment::Clock::qt);
    AppState& app = environment.state();
    if (state.range(0) == 1 && !setUpShow(environment, app)) {
        state.SkipWithError("the devices or the slide were not ready");
        return;
    }
    app.streamEngine().settings.frameRate = kLoopRate;
    CountingView view;
    app.canvasProgram().attach(&view);
    for (auto _ : state) {
        app.programRecorder().start(environment.home(), "programme", 4, 0, {1920, 1080}, kLoopRate, false);
        if (!app.programRecorder().isRecording()) {
            state.SkipWithError("the programme recording did not start");
            return;
        }
        view.frames = 0;
        // A dissolve far longer than the run: where it stands at the end tells the periods carried.
        auto& compositor = app.compositor();
        compositor.clearTransition();
        compositor.program = Source::channel(0);
        compositor.preview = Source::channel(1);
        compositor.transitionSeconds = kMeasuringDissolve;
        compositor.startTransition();
        const auto began = std::chrono::steady_clock::now();
        app.programmeFrameLoop().startCanvas();
        palomir::test::runEventsUntil([&] { return std::chrono::steady_clock::now() - began >= kLoopRun; }, kLoopRun + 1s);
        // Read together, before the recording's end takes its own time.
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        const double carried = compositor.transition() * kMeasuringDissolve * kLoopRate;
        const auto frames = view.frames;
        app.programRecorder().stop();
        app.programmeFrameLoop().stopCanvas();
        state.counters["frames_ticked"] = static_cast<double>(frames);
        state.counters["periods_elapsed"] = elapsed * kLoopRate;
        state.counters["frames_per_period"] = static_cast<double>(frames) / (elapsed * kLoopRate);
        state.counters["periods_carried"] = carried;
        state.counters["pictures_written"] = static_cast<double>(app.programRecorder().framesWritten());
    }
}

} // namespace

int main(int argc, char** argv)
{
    palomir::test::coreApplication();
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("CanvasTick1080pFourChannels", CanvasTick1080pFourChannels)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("RealLoop50fpsWithRecorder", RealLoop50fpsWithRecorder)
        ->Arg(0)
        ->Arg(1)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
