// The Recording page's multiview with eight capture-card inputs at 1080p 4:2:2 (each tile pulling
// 30 pictures a second by its recorder place, painting its strip and meter at every status tick),
// offscreen: the main thread's CPU time per second and per 1/30 s round and the process's per
// second, beside a baseline of eight previews the way they showed capture pictures before (each
// pull converting the whole picture on the main thread), shown the same recorder pictures from one
// 1/30 s timer. The state runs under both, so its own work counts on both sides.
#include "BenchApplication.h"
#include "CardInputs.h"
#include "MainThreadConversionView.h"
#include "MainThreadLoad.h"

#include "Core/AppState.h"
#include "Core/IsoRecordingControl.h"
#include "Engines/Capture/ChannelTelemetry.h"
#include "Engines/FlatPixelBuffer.h"
#include "UI/Recording/PulledSurface.h"
#include "UI/Recording/RecordingMultiview.h"

#include <QGridLayout>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

using namespace std::chrono_literals;

constexpr int kInputs = 8;
constexpr auto kRound = 3s;
constexpr double kRoundsPerSecond = 30;
// Tall enough for the grid's three rows at this width, so every tile paints.
const QSize kWindowSize(1280, 900);

// The baseline: eight previews of the old way in the grid's three columns, each shown its recorder
// place's newest picture on one timer.
class OldPreviews : public QWidget {
public:
    explicit OldPreviews(palomir::AppState& state)
    {
        auto* grid = new QGridLayout(this);
        grid->setSpacing(palomir::RecordingMultiview::kSpacing);
        for (int channel = 0; channel < kInputs; ++channel) {
            views_.push_back(new palomir::bench::MainThreadConversionView);
            grid->addWidget(views_.back(), channel / 3, channel % 3);
        }
        timer_.setInterval(palomir::PulledSurface::kPullInterval);
        QObject::connect(&timer_, &QTimer::timeout, [this, &state] {
            for (int channel = 0; channel < kInputs; ++channel)
                views_[std::size_t(channel)]->present(palomir::adoptFlatPixelBuffer(
                    state.isoRecording().previewFrame(static_cast<std::uint32_t>(channel)).release()));
        });
        timer_.start();
    }

private:
    std::vector<palomir::bench::MainThreadConversionView*> views_;
    QTimer timer_;
};

// The multiview alone in a window, redrawn at every status tick as the page does.
class MultiviewWindow : public QWidget {
public:
    explicit MultiviewWindow(palomir::AppState& state)
        : multiview_(new palomir::RecordingMultiview(state, state.channelTelemetry(), this))
    {
        QObject::connect(&state.channelTelemetry(), &palomir::ChannelTelemetry::changed, multiview_,
                         &palomir::RecordingMultiview::refresh);
    }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        multiview_->setGeometry(0, 0, width(), multiview_->heightForWidth(width()));
    }

private:
    palomir::RecordingMultiview* multiview_;
};

void RecordingMultiviewEightInputs(benchmark::State& state)
{
    palomir::bench::benchApplication();
    palomir::test::UIFixture fixture;
    if (!palomir::bench::feedCardInputs(state, fixture, kInputs))
        return;
    palomir::AppState& app = fixture.state();

    palomir::bench::Load multiview, old;
    for (auto _ : state) {
        {
            MultiviewWindow window(app);
            const auto round = palomir::bench::loadPerSecond(window, kWindowSize, kRound);
            multiview.mainThread += round.mainThread;
            multiview.process += round.process;
        }
        {
            OldPreviews window(app);
            const auto round = palomir::bench::loadPerSecond(window, kWindowSize, kRound);
            old.mainThread += round.mainThread;
            old.process += round.process;
        }
    }
    const double runs = double(state.iterations());
    state.counters["multiview_ms_per_s"] = multiview.mainThread / runs;
    state.counters["multiview_ms_per_round"] = multiview.mainThread / runs / kRoundsPerSecond;
    state.counters["old_ms_per_round"] = old.mainThread / runs / kRoundsPerSecond;
    state.counters["ratio"] = old.mainThread > 0 ? multiview.mainThread / old.mainThread : 0;
    state.counters["multiview_process_ms_per_s"] = multiview.process / runs;
    state.counters["old_process_ms_per_s"] = old.process / runs;
    state.counters["process_ratio"] = old.process > 0 ? multiview.process / old.process : 0;
}

} // namespace

BENCHMARK(RecordingMultiviewEightInputs)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_MAIN();
