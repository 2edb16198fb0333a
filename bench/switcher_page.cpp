// The Switcher page in the main window over eight capture-card inputs at 1080p, both monitors fed
// by the programme frame loop at 25 frames a second and every source button pulling its thumbnail:
// the main thread's CPU time per second, beside the same frame loop running with the page hidden
// (the About page shown instead), as a ratio.
#include "MainThreadLoad.h"

#include "Core/AppState.h"
#include "Core/ProgrammeFrameLoop.h"
#include "Core/SwitcherOperations.h"
#include "Fixture/CaptureCards.h"
#include "Fixture/MultiviewSetups.h"
#include "Fixture/SwitcherSetups.h"
#include "UI/Design/Typography.h"
#include "UI/Shell/MainWindow.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;

constexpr int kInputs = 8;
constexpr auto kRound = 3s;
const QSize kWindowSize(1600, 1000);

void SwitcherPageEightInputs(benchmark::State& state)
{
    palomir::test::UIFixture fixture;
    palomir::test::useCaptureCards(fixture);
    if (!palomir::test::MultiviewSetups::feedCardInputs(fixture, kInputs)) {
        state.SkipWithError("the simulator's inputs did not come up");
        return;
    }
    palomir::AppState& app = fixture.state();
    palomir::test::SwitcherSetups::show(fixture, kWindowSize);
    for (int channel = 1; channel < kInputs; ++channel)
        app.switcherOperations().addSwitcherChannel(channel);
    palomir::MainWindow& window = fixture.mainWindow();

    double page = 0, hidden = 0;
    for (auto _ : state) {
        app.settings().tab.set(palomir::ContentTabs::Tab::streaming);
        page += palomir::bench::mainThreadMillisecondsPerSecond(window, kWindowSize, kRound);
        app.settings().tab.set(palomir::ContentTabs::Tab::about);
        palomir::test::runEventsUntil([] { return false; }, 200ms);
        app.programmeFrameLoop().startCanvas();
        hidden += palomir::bench::mainThreadMillisecondsPerSecond(window, kWindowSize, kRound);
    }
    const double runs = double(state.iterations());
    state.counters["page_ms_per_s"] = page / runs;
    state.counters["hidden_ms_per_s"] = hidden / runs;
    state.counters["ratio"] = hidden > 0 ? page / hidden : 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    palomir::Typography::registerInterIfNeeded();
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("SwitcherPageEightInputs", SwitcherPageEightInputs)
        ->Iterations(3)
        ->Unit(benchmark::kSecond)
        ->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
