// The Home page with 64 cameras: the main thread's time from a rename to the page shown again, for
// the grid that keeps its tiles by camera id (only the renamed tile changes) beside rebuilding
// the grid from nothing for the same change. The ratio is what keeping the tiles saves.
#include "BenchApplication.h"
#include "BlankCameras.h"

#include "Core/AppState.h"
#include "TestSupport/App/TestAppEnvironment.h"
#include "TestSupport/ThreadCPUTime.h"
#include "UI/Home/HomeView.h"

#include <QApplication>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace {

constexpr int kCameras = 64;
constexpr int kRenames = 40;
constexpr QSize kPageSize {1236, 900};

// Main-thread milliseconds per rename: the list gets one camera under a new name (as the state's
// update does), then `refresh` brings the page up to date, the events it causes run and the
// window paints.
template <typename Refresh>
double millisecondsPerRename(palomir::AppState& state, QWidget& window, Refresh refresh)
{
    const auto began = palomir::test::threadCPUTime();
    for (int i = 0; i < kRenames; ++i) {
        auto list = state.cameras().cameras.get();
        list[std::size_t(i % kCameras)].name = "Renamed " + std::to_string(i);
        state.setCameras(std::move(list));
        refresh();
        QApplication::processEvents();
        window.repaint();
    }
    const auto spent = palomir::test::threadCPUTime() - began;
    return std::chrono::duration<double, std::milli>(spent).count() / kRenames;
}

struct HomeWindow {
    palomir::test::TestAppEnvironment environment {palomir::test::TestAppEnvironment::Clock::qt};
    QWidget window;
    palomir::HomeView* page = nullptr;

    HomeWindow()
    {
        environment.state().setCameras(palomir::bench::blankCameras(kCameras));
        auto* layout = new QVBoxLayout(&window);
        page = new palomir::HomeView(environment.state());
        layout->addWidget(page);
        window.resize(kPageSize);
        window.show();
        QApplication::processEvents();
    }
};

double diffedGrid()
{
    HomeWindow shown;
    return millisecondsPerRename(shown.environment.state(), shown.window, [] {});
}

double rebuiltGrid()
{
    HomeWindow shown;
    return millisecondsPerRename(shown.environment.state(), shown.window, [&shown] { shown.page->rebuildGrid(); });
}

void HomeGrid64Cameras(benchmark::State& state)
{
    palomir::bench::benchApplication();
    double diffed = 0, rebuilt = 0;
    for (auto _ : state) {
        diffed += diffedGrid();
        rebuilt += rebuiltGrid();
    }
    const double runs = double(state.iterations());
    state.counters["diffed_ms"] = diffed / runs;
    state.counters["rebuilt_ms"] = rebuilt / runs;
    state.counters["ratio"] = rebuilt > 0 ? diffed / rebuilt : 0;
}

} // namespace

BENCHMARK(HomeGrid64Cameras)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
