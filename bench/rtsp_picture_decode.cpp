// Four previews fed 1080p25 H.264 access units with enqueue from a 25 Hz main-thread timer, as the
// RTSP pictures feed them, beside four previews presented the same pictures already decoded at the
// same rate: the main thread's CPU time per second for each, and ours over the baseline, which
// stays near 1 while the decode stays off the main thread.
#include "BenchApplication.h"

#include "Decoder/VideoSampleDecoder.h"
#include "TestSupport/AnnexBSamples.h"
#include "TestSupport/ThreadCPUTime.h"
#include "UI/Design/PreviewView.h"

#include <QApplication>
#include <QGridLayout>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

namespace {

constexpr int kViews = 4;
constexpr int kFramesPerSecond = 25;
constexpr double kSeconds = 4;

const std::vector<palomir::EncodedVideoSample>& samples()
{
    static const std::vector<palomir::EncodedVideoSample> made = [] {
        char folder[] = "/tmp/palomir-rtsp-picture-bench-XXXXXX";
        if (!::mkdtemp(folder))
            std::abort();
        const std::filesystem::path path = std::string(folder) + "/stream.h264";
        if (!palomir::test::encodeAnnexB(path, palomir::VideoFormat::Codec::h264, 1920, 1080, kSeconds))
            std::abort();
        auto list = palomir::test::annexBSamples(path, palomir::VideoFormat::Codec::h264);
        std::filesystem::remove_all(folder);
        return list;
    }();
    return made;
}

const std::vector<palomir::PixelBufferRef>& decoded()
{
    static const std::vector<palomir::PixelBufferRef> made = [] {
        std::vector<palomir::PixelBufferRef> list;
        palomir::VideoSampleDecoder decoder(2);
        for (const auto& sample : samples())
            if (auto picture = decoder.decode(sample))
                list.push_back(picture);
        return list;
    }();
    return made;
}

// Every view fed unit `i` of `count` at each tick of a 25 Hz timer; main-thread CPU milliseconds per second.
double millisecondsPerSecond(std::size_t count, const std::function<void(palomir::PreviewView&, std::size_t)>& feed)
{
    QWidget window;
    auto* grid = new QGridLayout(&window);
    std::vector<palomir::PreviewView*> views;
    for (int i = 0; i < kViews; ++i) {
        views.push_back(new palomir::PreviewView);
        grid->addWidget(views.back(), i / 2, i % 2);
    }
    window.resize(2 * 480, 2 * 270);
    window.show();
    QApplication::processEvents();

    std::size_t tick = 0;
    QEventLoop loop;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(1000 / kFramesPerSecond);
    const auto began = palomir::test::threadCPUTime();
    const auto wallBegan = std::chrono::steady_clock::now();
    QObject::connect(&timer, &QTimer::timeout, [&] {
        for (auto* view : views)
            feed(*view, tick);
        if (++tick == count) {
            timer.stop();
            QTimer::singleShot(200, &loop, &QEventLoop::quit); // the last pictures decoded and painted
        }
    });
    timer.start();
    loop.exec();
    const double cpu = std::chrono::duration<double, std::milli>(palomir::test::threadCPUTime() - began).count();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBegan).count();
    return cpu / wall;
}

void RTSPPictures4x1080p(benchmark::State& state)
{
    palomir::bench::benchApplication();
    decoded();
    double ours = 0, baseline = 0;
    for (auto _ : state) {
        ours += millisecondsPerSecond(samples().size(), [](palomir::PreviewView& view, std::size_t i) {
            view.enqueue(samples()[i]);
        });
        baseline += millisecondsPerSecond(decoded().size(), [](palomir::PreviewView& view, std::size_t i) {
            view.present(decoded()[i]);
        });
    }
    const double runs = double(state.iterations());
    state.counters["enqueue_ms_per_s"] = ours / runs;
    state.counters["present_ms_per_s"] = baseline / runs;
    state.counters["ratio"] = baseline > 0 ? ours / baseline : 0;
}

} // namespace

BENCHMARK(RTSPPictures4x1080p)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_MAIN();
