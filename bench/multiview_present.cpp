// The Multiview with eight capture-card inputs at 1080p (tiles pulling 15 pictures a second each,
// their meters smoothing at 30), painted offscreen: the main thread's CPU time per second, beside
// a baseline of eight bare previews shown the same channels' pictures from one 1/15 s timer. The
// state runs under both, so its own main-thread work counts on both sides.
#include "BenchApplication.h"
#include "MainThreadLoad.h"

#include "Core/AppState.h"
#include "Core/ChannelStatus.h"
#include "Fixture/CaptureCards.h"
#include "Fixture/MultiviewSetups.h"
#include "UI/Design/PreviewView.h"
#include "UI/Multiview/MultiviewSurface.h"
#include "UI/Multiview/MultiviewWindowView.h"

#include <QGridLayout>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <memory>

namespace {

using namespace std::chrono_literals;

constexpr int kInputs = 8;
constexpr auto kRound = 3s;
const QSize kWindowSize(1280, 760);

double millisecondsPerSecond(QWidget& window)
{
    return palomir::bench::mainThreadMillisecondsPerSecond(window, kWindowSize, kRound);
}

// The baseline: eight previews in a grid, each shown its channel's newest picture on one timer.
class BarePreviews : public QWidget {
public:
    explicit BarePreviews(palomir::AppState& state)
    {
        auto* grid = new QGridLayout(this);
        grid->setSpacing(2);
        for (int channel = 0; channel < kInputs; ++channel) {
            views_.push_back(new palomir::PreviewView);
            grid->addWidget(views_.back(), channel / 3, channel % 3);
        }
        timer_.setInterval(palomir::MultiviewSurface::kPullIntervalMs);
        QObject::connect(&timer_, &QTimer::timeout, [this, &state] {
            for (int channel = 0; channel < kInputs; ++channel)
                views_[std::size_t(channel)]->present(state.channelStatus().frame(channel));
        });
        timer_.start();
    }

private:
    std::vector<palomir::PreviewView*> views_;
    QTimer timer_;
};

void MultiviewEightInputs(benchmark::State& state)
{
    palomir::bench::benchApplication();
    palomir::test::UIFixture fixture;
    palomir::test::useCaptureCards(fixture);
    if (!palomir::test::MultiviewSetups::feedCardInputs(fixture, kInputs)) {
        state.SkipWithError("the simulator's inputs did not come up");
        return;
    }
    palomir::AppState& app = fixture.state();

    double multiview = 0, bare = 0;
    for (auto _ : state) {
        {
            palomir::MultiviewWindowView window(app);
            multiview += millisecondsPerSecond(window);
        }
        {
            BarePreviews window(app);
            bare += millisecondsPerSecond(window);
        }
    }
    const double runs = double(state.iterations());
    state.counters["multiview_ms_per_s"] = multiview / runs;
    state.counters["bare_ms_per_s"] = bare / runs;
    state.counters["ratio"] = bare > 0 ? multiview / bare : 0;
}

} // namespace

BENCHMARK(MultiviewEightInputs)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_MAIN();
