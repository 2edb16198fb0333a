// Eight previews of capture cards' 1080p 4:2:2 pictures, new at 25 a second and pulled at 30 as
// the pages pull them, painted offscreen in tiles: the main thread's CPU time per second and the
// whole process's per picture shown, beside the way previews showed them before (each pull
// converting the whole picture on the main thread, the painter shrinking it), and beside ffmpeg's
// swscale doing the same downscale alone, interleaved in one run. Ours over the old way should stay
// at or below 0.1 on the main thread and 0.5 for the process.
#include "BenchApplication.h"
#include "MainThreadConversionView.h"
#include "MainThreadLoad.h"

#include "PixelBuffer/PixelBuffer.h"
#include "UI/Design/PreviewView.h"

#include <QElapsedTimer>
#include <QGridLayout>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int kViews = 8;
constexpr int kColumns = 3;
constexpr int kPictures = 4;
constexpr int kSourceRate = 25;
constexpr int kPullIntervalMs = 1000 / 30;
constexpr auto kRound = 3s;
const QSize kWindowSize(1280, 720);

// A few 1080p 4:2:2 pictures per source, as a capture card's newest pictures would be.
const std::vector<palomir::PixelBufferRef>& pictures()
{
    static std::vector<palomir::PixelBufferRef> made = [] {
        std::vector<palomir::PixelBufferRef> list;
        for (int i = 0; i < kViews * kPictures; ++i) {
            auto picture = palomir::PixelBuffer::make(1920, 1080, palomir::PixelBuffer::Format::UYVY);
            for (std::uint32_t y = 0; y < 1080; ++y) {
                auto* row = picture->row(y);
                for (std::uint32_t x = 0; x < 1920 * 2; ++x)
                    row[x] = (x % 2 == 0) ? std::uint8_t(96 + (x / 4 + 3 * i) % 64) : std::uint8_t(16 + (x / 7 + y + 9 * i) % 219);
            }
            list.push_back(picture);
        }
        return list;
    }();
    return made;
}

// Source `source`'s newest picture at `elapsed` milliseconds.
const palomir::PixelBufferRef& newest(int source, qint64 elapsed)
{
    const auto index = std::size_t(elapsed * kSourceRate / 1000 % kPictures);
    return pictures()[std::size_t(source * kPictures) + index];
}

// Views in a grid, each shown its source's newest picture from one 1/30 s timer.
template <typename View>
class PulledPreviews : public QWidget {
public:
    PulledPreviews()
    {
        auto* grid = new QGridLayout(this);
        grid->setSpacing(2);
        for (int i = 0; i < kViews; ++i) {
            views_.push_back(new View);
            grid->addWidget(views_.back(), i / kColumns, i % kColumns);
        }
        clock_.start();
        timer_.setInterval(kPullIntervalMs);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            for (int i = 0; i < kViews; ++i)
                views_[std::size_t(i)]->present(newest(i, clock_.elapsed()));
        });
        timer_.start();
    }

    std::uint64_t framesShown() const
    {
        std::uint64_t shown = 0;
        for (const View* view : views_)
            shown += view->framesShown();
        return shown;
    }

private:
    std::vector<View*> views_;
    QElapsedTimer clock_;
    QTimer timer_;
};

template <typename View>
palomir::bench::Load load()
{
    PulledPreviews<View> window;
    return palomir::bench::loadPerSecond(window, kWindowSize, kRound, [&window] { return window.framesShown(); });
}

// The peer: swscale alone turning every new picture of every source into a tile-sized BGRA
// picture, as fast as it can on one thread; CPU milliseconds per second of pictures.
double swscaleMillisecondsPerSecond(QSize tile)
{
    palomir::ScalerPtr scaler = palomir::makeScaler(1920, 1080, AV_PIX_FMT_UYVY422, tile.width(), tile.height(),
                                                    AV_PIX_FMT_BGRA, SWS_FAST_BILINEAR); // as the previews
    auto target = palomir::PixelBuffer::make(std::uint32_t(tile.width()), std::uint32_t(tile.height()),
                                             palomir::PixelBuffer::Format::BGRA);
    const int pictureCount = kViews * kSourceRate; // one second of pictures
    const auto began = palomir::test::threadCPUTime();
    for (int i = 0; i < pictureCount; ++i) {
        const auto& picture = *pictures()[std::size_t(i) % pictures().size()];
        const std::uint8_t* planes[4] = {picture.data(), nullptr, nullptr, nullptr};
        const int strides[4] = {int(picture.bytesPerRow()), 0, 0, 0};
        std::uint8_t* out[4] = {target->data(), nullptr, nullptr, nullptr};
        const int outStrides[4] = {int(target->bytesPerRow()), 0, 0, 0};
        sws_scale(scaler.get(), planes, strides, 0, 1080, out, outStrides);
    }
    return std::chrono::duration<double, std::milli>(palomir::test::threadCPUTime() - began).count();
}

// The size a tile of the window draws a 16:9 picture at.
QSize tileSize()
{
    PulledPreviews<palomir::PreviewView> window;
    window.resize(kWindowSize);
    window.show();
    palomir::test::runEventsUntil([] { return false; }, 200ms);
    const QSize cell = window.findChild<palomir::PreviewView*>()->size();
    return QSizeF(1920, 1080).scaled(QSizeF(cell), Qt::KeepAspectRatio).toSize();
}

// CPU milliseconds per picture shown: fair when a loaded machine starves one side more.
double perPicture(double millisecondsPerSecond, const palomir::bench::Load& load)
{
    return load.work > 0 ? millisecondsPerSecond / load.work : 0;
}

void PreviewPresentEightUYVY1080p(benchmark::State& state)
{
    palomir::bench::benchApplication();
    pictures();
    const QSize tile = tileSize();
    std::vector<double> mainRatios, processRatios;
    double oursMain = 0, oldMain = 0, oursMainEach = 0, oldMainEach = 0, oursProcess = 0, oldProcess = 0;
    double oursShown = 0, oldShown = 0, peer = 0;
    for (auto _ : state) {
        const auto ours = load<palomir::PreviewView>();
        const auto old = load<palomir::bench::MainThreadConversionView>();
        peer += swscaleMillisecondsPerSecond(tile) / (kViews * kSourceRate);
        oursMain += ours.mainThread;
        oldMain += old.mainThread;
        oursMainEach += perPicture(ours.mainThread, ours);
        oldMainEach += perPicture(old.mainThread, old);
        oursProcess += perPicture(ours.process, ours);
        oldProcess += perPicture(old.process, old);
        oursShown += ours.work;
        oldShown += old.work;
        mainRatios.push_back(ours.mainThread / old.mainThread);
        processRatios.push_back(perPicture(ours.process, ours) / perPicture(old.process, old));
    }
    const double runs = double(state.iterations());
    state.counters["tile_width"] = tile.width();
    state.counters["ours_main_ms_per_s"] = oursMain / runs;
    state.counters["old_main_ms_per_s"] = oldMain / runs;
    state.counters["main_ratio"] = oursMain / oldMain;
    state.counters["main_ratio_min"] = *std::min_element(mainRatios.begin(), mainRatios.end());
    state.counters["main_ratio_max"] = *std::max_element(mainRatios.begin(), mainRatios.end());
    state.counters["ours_main_ms_per_picture"] = oursMainEach / runs;
    state.counters["old_main_ms_per_picture"] = oldMainEach / runs;
    state.counters["main_ratio_per_picture"] = oursMainEach / oldMainEach;
    state.counters["ours_shown_per_s"] = oursShown / runs;
    state.counters["old_shown_per_s"] = oldShown / runs;
    state.counters["ours_process_ms_per_picture"] = oursProcess / runs;
    state.counters["old_process_ms_per_picture"] = oldProcess / runs;
    state.counters["process_ratio"] = oursProcess / oldProcess;
    state.counters["process_ratio_min"] = *std::min_element(processRatios.begin(), processRatios.end());
    state.counters["process_ratio_max"] = *std::max_element(processRatios.begin(), processRatios.end());
    state.counters["swscale_ms_per_picture"] = peer / runs;
    state.counters["swscale_ratio"] = oursProcess / peer;
}

} // namespace

BENCHMARK(PreviewPresentEightUYVY1080p)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_MAIN();
