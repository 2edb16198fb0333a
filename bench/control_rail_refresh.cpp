// The camera rail with 64 cameras: the main thread's time from a change of selection to the rail
// shown again, for the rail that keeps its tiles by camera id (only the two tiles whose mark
// changes repaint) beside building the rail afresh for the same change. The ratio is what keeping
// the tiles saves.
#include "BenchApplication.h"
#include "BlankCameras.h"

#include "Core/AppState.h"
#include "TestSupport/App/TestAppEnvironment.h"
#include "TestSupport/ThreadCPUTime.h"
#include "UI/Control/CameraRail.h"

#include <QApplication>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

namespace {

constexpr int kCameras = 64;
constexpr int kSelections = 40;
constexpr QSize kRailSize {420, 900};

// Main-thread milliseconds per selection: `change` selects the camera, then the events it causes
// run and the window paints.
template <typename Change>
double millisecondsPerSelection(palomir::AppState& state, QWidget& window, Change change)
{
    const auto& list = state.cameras().cameras.get();
    const auto began = palomir::test::threadCPUTime();
    for (int i = 0; i < kSelections; ++i) {
        change(list[std::size_t(i % kCameras)].id);
        QApplication::processEvents();
        window.repaint();
    }
    const auto spent = palomir::test::threadCPUTime() - began;
    return std::chrono::duration<double, std::milli>(spent).count() / kSelections;
}

// A window of the rail's size over a state holding the cameras.
struct RailWindow {
    palomir::test::TestAppEnvironment environment {palomir::test::TestAppEnvironment::Clock::qt};
    QWidget window;
    QVBoxLayout* layout = new QVBoxLayout(&window);

    RailWindow()
    {
        environment.state().setCameras(palomir::bench::blankCameras(kCameras));
        window.resize(kRailSize);
    }
    palomir::AppState& state() { return environment.state(); }
};

double keptTiles()
{
    RailWindow shown;
    shown.layout->addWidget(new palomir::CameraRail(shown.state()));
    shown.window.show();
    QApplication::processEvents();
    return millisecondsPerSelection(shown.state(), shown.window,
        [&](const palomir::UUID& id) { shown.state().cameras().selectedCameraID.set(id); });
}

double rebuiltRail()
{
    RailWindow shown;
    std::unique_ptr<palomir::CameraRail> rail;
    shown.window.show();
    return millisecondsPerSelection(shown.state(), shown.window, [&](const palomir::UUID& id) {
        shown.state().cameras().selectedCameraID.set(id);
        rail.reset();
        rail = std::make_unique<palomir::CameraRail>(shown.state());
        shown.layout->addWidget(rail.get());
        shown.layout->activate();
    });
}

void ControlRail64Cameras(benchmark::State& state)
{
    palomir::bench::benchApplication();
    double kept = 0, rebuilt = 0;
    for (auto _ : state) {
        kept += keptTiles();
        rebuilt += rebuiltRail();
    }
    const double runs = double(state.iterations());
    state.counters["kept_ms"] = kept / runs;
    state.counters["rebuilt_ms"] = rebuilt / runs;
    state.counters["ratio"] = rebuilt > 0 ? kept / rebuilt : 0;
}

} // namespace

BENCHMARK(ControlRail64Cameras)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
