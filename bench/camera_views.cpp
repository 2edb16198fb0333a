// Sixteen thumbnail camera views of four MJPEG cameras (ffmpeg on loopback), each pulling its
// camera's shared feed and polling its status, painted offscreen: the main thread's CPU time per
// second, beside sixteen bare previews shown the same feeds' newest pictures from one timer. The
// ratio is what the views' own work (pulls, status polls, overlays, trace checks) costs.
#include "BenchApplication.h"

#include "Core/AppState.h"
#include "Core/CameraDriving.h"
#include "Engines/Capture/CameraFeedHub.h"
#include "TestSupport/App/TestAppEnvironment.h"
#include "TestSupport/FfmpegMjpegServer.h"
#include "TestSupport/MainLoop.h"
#include "TestSupport/ThreadCPUTime.h"
#include "UI/Camera/CameraFeedView.h"
#include "UI/Design/PreviewView.h"

#include <QEventLoop>
#include <QGridLayout>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int kCameras = 4;
constexpr int kViews = 16;
constexpr auto kWindow = 5s;

// Runs the event loop for the span, idle between events (a spinning wait would be measured too).
void runFor(std::chrono::milliseconds span)
{
    QEventLoop loop;
    QTimer::singleShot(span, &loop, &QEventLoop::quit);
    loop.exec();
}

// The main thread's CPU milliseconds per second while the window is shown for kWindow.
double millisecondsPerSecond(QWidget& window)
{
    window.resize(4 * 320, 4 * 180);
    window.show();
    runFor(1s); // the feeds' first pictures
    const auto began = palomir::test::threadCPUTime();
    runFor(kWindow);
    const auto spent = palomir::test::threadCPUTime() - began;
    return std::chrono::duration<double, std::milli>(spent).count() / std::chrono::duration<double>(kWindow).count();
}

std::vector<palomir::Camera> cameras(const std::vector<std::unique_ptr<palomir::test::FfmpegMjpegServer>>& servers)
{
    std::vector<palomir::Camera> made;
    for (const auto& server : servers) {
        palomir::Camera camera;
        camera.id = palomir::UUID::random();
        camera.name = "Camera " + std::to_string(made.size() + 1);
        camera.host = "127.0.0.1";
        camera.port = server->port();
        made.push_back(camera);
    }
    return made;
}

std::vector<std::unique_ptr<palomir::test::FfmpegMjpegServer>> servers()
{
    std::vector<std::unique_ptr<palomir::test::FfmpegMjpegServer>> made;
    for (int i = 0; i < kCameras; ++i)
        made.push_back(std::make_unique<palomir::test::FfmpegMjpegServer>(25, "640x360"));
    palomir::test::runEventsUntil(
        [&] {
            for (const auto& server : made)
                if (!server->listening())
                    return false;
            return true;
        },
        10s);
    return made;
}

double viewsCost()
{
    palomir::test::TestAppEnvironment environment(palomir::test::TestAppEnvironment::Clock::qt);
    const auto peers = servers();
    const auto shown = cameras(peers);
    QWidget window;
    auto* grid = new QGridLayout(&window);
    for (int i = 0; i < kViews; ++i)
        grid->addWidget(new palomir::CameraFeedView(environment.state(), shown[std::size_t(i % kCameras)],
                                                    palomir::CameraFeedHub::Tier::thumbnail),
                        i / 4, i % 4);
    return millisecondsPerSecond(window);
}

double barePreviewsCost()
{
    palomir::test::TestAppEnvironment environment(palomir::test::TestAppEnvironment::Clock::qt);
    auto& state = environment.state();
    const auto peers = servers();
    const auto shown = cameras(peers);
    for (const auto& camera : shown)
        state.feeds().retain(camera, palomir::CameraFeedHub::Tier::thumbnail);
    QWidget window;
    auto* grid = new QGridLayout(&window);
    std::vector<palomir::PreviewView*> previews;
    for (int i = 0; i < kViews; ++i) {
        previews.push_back(new palomir::PreviewView);
        grid->addWidget(previews.back(), i / 4, i % 4);
    }
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        for (int i = 0; i < kViews; ++i)
            previews[std::size_t(i)]->present(state.cameraDriving().feedFrame(shown[std::size_t(i % kCameras)].id));
    });
    timer.start(100ms);
    return millisecondsPerSecond(window);
}

void CameraViews16Thumbnails(benchmark::State& state)
{
    palomir::bench::benchApplication();
    double ours = 0, bare = 0;
    for (auto _ : state) {
        ours += viewsCost();
        bare += barePreviewsCost();
    }
    const double runs = double(state.iterations());
    state.counters["views_ms_per_s"] = ours / runs;
    state.counters["bare_ms_per_s"] = bare / runs;
    state.counters["ratio"] = bare > 0 ? ours / bare : 0;
}

} // namespace

BENCHMARK(CameraViews16Thumbnails)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_MAIN();
