// The Recording page in the main window over eight capture-card inputs at 1080p 4:2:2, every tile
// pulling its recorder place's pictures and the master clock running: the main thread's CPU time
// per second as the kernel counts it, at the smallest window and at full HD, against the page
// budget, with its wake-ups a second and the load average beside each.
#include "BenchApplication.h"
#include "CardInputs.h"
#include "PageLoad.h"

#include "Core/AppState.h"
#include "UI/Recording/RecordingView.h"
#include "UI/Shell/ContentView.h"
#include "UI/Shell/MainWindow.h"
#include "UI/Shell/PageHost.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;

constexpr int kInputs = 8;

void RecordingPageEightInputs(benchmark::State& state)
{
    palomir::bench::showPagesOnTheDisplay();
    palomir::bench::benchApplication();
    palomir::test::UIFixture fixture;
    if (!palomir::bench::feedCardInputs(state, fixture, kInputs))
        return;
    palomir::AppState& app = fixture.state();
    app.settings().tab.set(palomir::ContentTabs::Tab::recording);
    palomir::MainWindow& window = fixture.mainWindow(palomir::bench::kPageSizes.front());
    if (!palomir::test::runEventsUntil(
            [&] { return qobject_cast<palomir::RecordingView*>(fixture.content().pageHost().page()) != nullptr; },
            30s)) {
        state.SkipWithError("the Recording page did not show");
        return;
    }
    for (auto _ : state)
        palomir::bench::reportPageAtEverySize(state, window, "Recording page", [] {});
}

} // namespace

BENCHMARK(RecordingPageEightInputs)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_MAIN();
