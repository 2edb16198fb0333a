// The Settings page over 64 MJPEG cameras (ffmpeg on loopback), scrolled to the top, beside the same
// page over 8: the main thread's CPU time per second while it is shown, painting included. The
// camera grid builds tiles only for the rows in view, so the ratio stays near the ratio of the
// tiles in view, not of the cameras listed.
#include "Core/AppState.h"
#include "TestSupport/App/TestAppEnvironment.h"
#include "TestSupport/FfmpegMjpegServer.h"
#include "TestSupport/MainLoop.h"
#include "TestSupport/ThreadCPUTime.h"
#include "UI/Settings/CameraCard.h"
#include "UI/Settings/CameraGrid.h"
#include "UI/Settings/SettingsView.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int kFewCameras = 8;
constexpr int kManyCameras = 64;
constexpr auto kWindow = 5s;
constexpr QSize kPageSize {1280, 1000};
// A camera's thumbnail pictures: small and slow enough that 64 servers fit on a shared machine.
constexpr int kCameraRate = 10;

QApplication& application()
{
    static int argc = 1;
    static char name[] = "settings_page_cameras";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    return app;
}

void runFor(std::chrono::milliseconds span)
{
    QEventLoop loop;
    QTimer::singleShot(span, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Measured {
    double millisecondsPerSecond;
    std::size_t tiles;
};

Measured pageCost(int count)
{
    palomir::test::TestAppEnvironment environment(palomir::test::TestAppEnvironment::Clock::qt);
    std::vector<std::unique_ptr<palomir::test::FfmpegMjpegServer>> servers;
    for (int i = 0; i < count; ++i)
        servers.push_back(std::make_unique<palomir::test::FfmpegMjpegServer>(kCameraRate, "320x180"));
    palomir::test::runEventsUntil(
        [&] {
            for (const auto& server : servers)
                if (!server->listening())
                    return false;
            return true;
        },
        20s);
    std::vector<palomir::Camera> cameras;
    for (const auto& server : servers) {
        palomir::Camera camera;
        camera.id = palomir::UUID::random();
        camera.name = "Camera " + std::to_string(cameras.size() + 1);
        camera.host = "127.0.0.1";
        camera.port = server->port();
        cameras.push_back(camera);
    }
    environment.state().setCameras(cameras);
    palomir::SettingsView page(environment.state());
    page.resize(kPageSize);
    page.show();
    page.appear();
    runFor(1s); // the feeds' first pictures
    const auto began = palomir::test::threadCPUTime();
    runFor(kWindow);
    const auto spent = palomir::test::threadCPUTime() - began;
    const std::size_t tiles = page.cameraCard()->grid()->builtTiles();
    page.leave();
    return {std::chrono::duration<double, std::milli>(spent).count() / std::chrono::duration<double>(kWindow).count(),
            tiles};
}

void SettingsPage64Cameras(benchmark::State& state)
{
    application();
    double many = 0, few = 0;
    std::size_t manyTiles = 0;
    for (auto _ : state) {
        const Measured large = pageCost(kManyCameras);
        many += large.millisecondsPerSecond;
        manyTiles = large.tiles;
        few += pageCost(kFewCameras).millisecondsPerSecond;
    }
    const double runs = double(state.iterations());
    state.counters["cameras64_ms_per_s"] = many / runs;
    state.counters["cameras8_ms_per_s"] = few / runs;
    state.counters["tiles_built_of_64"] = double(manyTiles);
    state.counters["ratio"] = few > 0 ? many / few : 0;
}

} // namespace

BENCHMARK(SettingsPage64Cameras)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
