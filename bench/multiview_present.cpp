// The Multiview with eight capture-card inputs at 1080p 4:2:2 (tiles pulling 15 pictures a second
// each, their meters smoothing at 30), painted offscreen: the main thread's and the process's CPU
// time per second, beside a baseline of eight previews the way they showed capture pictures before
// (each pull converting the whole picture on the main thread), shown the same channels' pictures
// from one 1/15 s timer. The state runs under both, so its own work counts on both sides.
#include "BenchApplication.h"
#include "CardInputs.h"
#include "MainThreadConversionView.h"
#include "MainThreadLoad.h"

#include "Core/AppState.h"
#include "Core/ChannelStatus.h"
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

palomir::bench::Load loadPerSecond(QWidget& window)
{
    return palomir::bench::loadPerSecond(window, kWindowSize, kRound);
}

// The baseline: eight previews of the old way in a grid, each shown its channel's newest picture
// on one timer.
class OldPreviews : public QWidget {
public:
    explicit OldPreviews(palomir::AppState& state)
    {
        auto* grid = new QGridLayout(this);
        grid->setSpacing(2);
        for (int channel = 0; channel < kInputs; ++channel) {
            views_.push_back(new palomir::bench::MainThreadConversionView);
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
    std::vector<palomir::bench::MainThreadConversionView*> views_;
    QTimer timer_;
};

void MultiviewEightInputs(benchmark::State& state)
{
    palomir::bench::benchApplication();
    palomir::test::UIFixture fixture;
    if (!palomir::bench::feedCardInputs(state, fixture, kInputs))
        return;
    palomir::AppState& app = fixture.state();

    palomir::bench::Load multiview, old;
    for (auto _ : state) {
        {
            palomir::MultiviewWindowView window(app);
            const auto round = loadPerSecond(window);
            multiview.mainThread += round.mainThread;
            multiview.process += round.process;
        }
        {
            OldPreviews window(app);
            const auto round = loadPerSecond(window);
            old.mainThread += round.mainThread;
            old.process += round.process;
        }
    }
    const double runs = double(state.iterations());
    state.counters["multiview_ms_per_s"] = multiview.mainThread / runs;
    state.counters["old_ms_per_s"] = old.mainThread / runs;
    state.counters["ratio"] = old.mainThread > 0 ? multiview.mainThread / old.mainThread : 0;
    state.counters["multiview_process_ms_per_s"] = multiview.process / runs;
    state.counters["old_process_ms_per_s"] = old.process / runs;
    state.counters["process_ratio"] = old.process > 0 ? multiview.process / old.process : 0;
}

} // namespace

BENCHMARK(MultiviewEightInputs)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_MAIN();
