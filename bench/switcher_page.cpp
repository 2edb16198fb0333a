// The Switcher page in the main window over eight capture-card inputs at 1080p, both monitors fed
// by the programme frame loop at 25 frames a second and every source button pulling its thumbnail:
// the main thread's CPU time per second as the kernel counts it, at the smallest window and at full
// HD, against the page budget, with its wake-ups a second and the load average beside each. Then the
// same frame loop running with the page hidden (the About page shown instead), as a ratio, and
// beside both the p99 of how late a precise 40 ms timer fires on the main thread, as the frame
// loop's own timer would: what the page's paints add to the loop's period.
#include "CardInputs.h"
#include "PageLoad.h"
#include "Percentile.h"

#include "Core/AppState.h"
#include "Core/ProgrammeFrameLoop.h"
#include "Core/SwitcherOperations.h"
#include "Fixture/SwitcherSetups.h"
#include "UI/Design/Typography.h"
#include "UI/Shell/MainWindow.h"

#include <QApplication>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int kInputs = 8;
constexpr auto kProbePeriod = 40ms;

// Notes how late each firing of a 40 ms precise timer on the main thread comes, in milliseconds.
class LatenessProbe {
public:
    LatenessProbe()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(kProbePeriod);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const auto now = std::chrono::steady_clock::now();
            lateness_.push_back(std::chrono::duration<double, std::milli>(now - due_).count());
            due_ = now + kProbePeriod;
        });
        due_ = std::chrono::steady_clock::now() + kProbePeriod;
        timer_.start();
    }
    double p99() const { return lateness_.empty() ? 0 : palomir::bench::percentile(lateness_, 0.99); }

private:
    QTimer timer_;
    std::chrono::steady_clock::time_point due_;
    std::vector<double> lateness_;
};

void SwitcherPageEightInputs(benchmark::State& state)
{
    palomir::test::UIFixture fixture;
    if (!palomir::bench::feedCardInputs(state, fixture, kInputs))
        return;
    palomir::AppState& app = fixture.state();
    const QSize smallest = palomir::bench::kPageSizes.front();
    palomir::test::SwitcherSetups::show(fixture, smallest);
    for (int channel = 1; channel < kInputs; ++channel)
        app.switcherOperations().addSwitcherChannel(channel);
    palomir::MainWindow& window = fixture.mainWindow();

    for (auto _ : state) {
        double pageLate = 0;
        palomir::bench::reportPageAtEverySize(state, window, "Switcher page", [&] {
            app.settings().tab.set(palomir::ContentTabs::Tab::streaming);
            palomir::test::runEventsUntil([] { return false; }, 500ms); // the page's first layout and paint
        });
        {
            LatenessProbe probe;
            const auto page = palomir::bench::pageLoad(window, smallest, palomir::bench::pageRound());
            pageLate = probe.p99();
            state.counters["page_late_p99_ms"] = pageLate;
            state.counters["page_ms_per_s"] = page.mainThread;
        }
        app.settings().tab.set(palomir::ContentTabs::Tab::about);
        palomir::test::runEventsUntil([] { return false; }, 200ms);
        app.programmeFrameLoop().startCanvas();
        LatenessProbe probe;
        const auto hidden = palomir::bench::pageLoad(window, smallest, palomir::bench::pageRound());
        state.counters["hidden_ms_per_s"] = hidden.mainThread;
        state.counters["hidden_late_p99_ms"] = probe.p99();
        state.counters["ratio"] = hidden.mainThread > 0 ? state.counters["page_ms_per_s"] / hidden.mainThread : 0;
    }
}

} // namespace

int main(int argc, char** argv)
{
    palomir::bench::showPagesOnTheDisplay();
    QApplication application(argc, argv);
    palomir::Typography::registerInterIfNeeded();
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("SwitcherPageEightInputs", SwitcherPageEightInputs)
        ->Iterations(1)
        ->Unit(benchmark::kSecond)
        ->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
