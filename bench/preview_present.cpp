// Eight previews of capture cards' 1080p 4:2:2 pictures, new at 25 a second and pulled at 30 as
// the pages pull them, painted offscreen in tiles: the main thread's and the whole process's CPU
// time per second, beside the way previews showed them before (each pull converting the whole
// picture on the main thread, the painter shrinking it), and beside ffmpeg's swscale doing the same
// downscales alone on one thread, interleaved in one run. Ours over the old way should stay at or
// below 0.1 on the main thread and 0.5 for the process.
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

private:
    std::vector<View*> views_;
    QElapsedTimer clock_;
    QTimer timer_;
};

template <typename View>
palomir::bench::Load load()
{
    PulledPreviews<View> window;
    return palomir::bench::loadPerSecond(window, kWindowSize, kRound);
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

void PreviewPresentEightUYVY1080p(benchmark::State& state)
{
    palomir::bench::benchApplication();
    pictures();
    const QSize tile = tileSize();
    std::vector<double> mainRatios, processRatios;
    palomir::bench::Load ours, old;
    double peer = 0;
    for (auto _ : state) {
        const auto oursRound = load<palomir::PreviewView>();
        const auto oldRound = load<palomir::bench::MainThreadConversionView>();
        peer += swscaleMillisecondsPerSecond(tile);
        ours.mainThread += oursRound.mainThread;
        ours.process += oursRound.process;
        old.mainThread += oldRound.mainThread;
        old.process += oldRound.process;
        mainRatios.push_back(oursRound.mainThread / oldRound.mainThread);
        processRatios.push_back(oursRound.process / oldRound.process);
    }
    const double runs = double(state.iterations());
    state.counters["tile_width"] = tile.width();
    state.counters["ours_main_ms_per_s"] = ours.mainThread / runs;
    state.counters["old_main_ms_per_s"] = old.mainThread / runs;
    state.counters["main_ratio"] = ours.mainThread / old.mainThread;
    state.counters["main_ratio_min"] = *std::min_element(mainRatios.begin(), mainRatios.end());
    state.counters["main_ratio_max"] = *std::max_element(mainRatios.begin(), mainRatios.end());
    state.counters["ours_process_ms_per_s"] = ours.process / runs;
    state.counters["old_process_ms_per_s"] = old.process / runs;
    state.counters["process_ratio"] = ours.process / old.process;
    state.counters["process_ratio_min"] = *std::min_element(processRatios.begin(), processRatios.end());
    state.counters["process_ratio_max"] = *std::max_element(processRatios.begin(), processRatios.end());
    state.counters["swscale_ms_per_s"] = peer / runs;
    state.counters["swscale_ratio"] = ours.process / peer;
}

} // namespace

BENCHMARK(PreviewPresentEightUYVY1080p)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_MAIN();
