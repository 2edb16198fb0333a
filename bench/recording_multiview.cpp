// The Recording page's multiview with eight capture-card inputs at 1080p (each tile pulling 30
// pictures a second by its recorder place, painting its strip and meter at every status tick),
// offscreen: the main thread's CPU time per 1/30 s round, beside a baseline of eight bare
// previews shown the same recorder pictures from one 1/30 s timer. The state runs under both, so
// its own main-thread work counts on both sides.
#include "BenchApplication.h"
#include "MainThreadLoad.h"

#include "Core/AppState.h"
#include "Core/IsoRecordingControl.h"
#include "Engines/Capture/ChannelTelemetry.h"
#include "Engines/FlatPixelBuffer.h"
#include "Fixture/CaptureCards.h"
#include "Fixture/MultiviewSetups.h"
#include "UI/Design/PreviewView.h"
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

// The baseline: eight previews in the grid's three columns, each shown its recorder place's
// newest picture on one timer.
class BarePreviews : public QWidget {
public:
    explicit BarePreviews(palomir::AppState& state)
    {
        auto* grid = new QGridLayout(this);
        grid->setSpacing(palomir::RecordingMultiview::kSpacing);
        for (int channel = 0; channel < kInputs; ++channel) {
            views_.push_back(new palomir::PreviewView);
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
    std::vector<palomir::PreviewView*> views_;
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
    palomir::test::useCaptureCards(fixture);
    if (!palomir::test::MultiviewSetups::feedCardInputs(fixture, kInputs)) {
        state.SkipWithError("the simulator's inputs did not come up");
        return;
    }
    palomir::AppState& app = fixture.state();

    double multiview = 0, bare = 0;
    for (auto _ : state) {
        {
            MultiviewWindow window(app);
            multiview += palomir::bench::mainThreadMillisecondsPerSecond(window, kWindowSize, kRound);
        }
        {
            BarePreviews window(app);
            bare += palomir::bench::mainThreadMillisecondsPerSecond(window, kWindowSize, kRound);
        }
    }
    const double runs = double(state.iterations());
    state.counters["multiview_ms_per_round"] = multiview / runs / kRoundsPerSecond;
    state.counters["bare_ms_per_round"] = bare / runs / kRoundsPerSecond;
    state.counters["ratio"] = bare > 0 ? multiview / bare : 0;
}

} // namespace

BENCHMARK(RecordingMultiviewEightInputs)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_MAIN();
