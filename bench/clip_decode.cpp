// A 1080p25 H.264 clip decoded to BGRA through the clip reader, beside the ffmpeg CLI decoding the
// same file to BGRA (`-pix_fmt bgra -f null -`) with the same decoder thread count. The reader should
// reach at least 0.9 of the CLI's frame rate, and at least twice real time on two threads.
#include "Clip/ClipReader.h"
#include "PixelBuffer/PixelBuffer.h"

#include "TestSupport/FfmpegRunTime.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace {

constexpr double kClipRate = 25;
constexpr int kClipSeconds = 8;

// The clip, made once per run by the ffmpeg CLI in a temporary folder.
const std::string& clipPath()
{
    static const std::string path = [] {
        char folder[] = "/tmp/palomir-clip-bench-XXXXXX";
        if (!::mkdtemp(folder))
            std::abort();
        const std::string file = std::string(folder) + "/clip.mp4";
        const std::string command = "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=25:duration="
            + std::to_string(kClipSeconds) + " -c:v libx264 -preset veryfast -pix_fmt yuv420p -g 50 -an '" + file + "'";
        if (std::system(command.c_str()) != 0)
            std::abort();
        return file;
    }();
    return path;
}

// Frames decoded and the seconds it took, through the reader.
std::pair<int, double> readerDecode(int threads)
{
    palomir::ClipReader reader({.threads = threads, .deliveredChannelLimit = 0});
    const auto began = std::chrono::steady_clock::now();
    if (reader.open(clipPath()).failure || reader.seek(0))
        std::abort();
    int frames = 0;
    while (auto frame = reader.nextFrame()) {
        benchmark::DoNotOptimize(frame->buffer->data());
        ++frames;
    }
    return {frames, std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count()};
}

// The CLI's own measure of its run, decoding the same input.
double cliSeconds(int threads)
{
    return palomir::test::ffmpegRunSeconds("-threads " + std::to_string(threads) + " -i '" + clipPath()
                                           + "' -pix_fmt bgra -f null -");
}

void ClipDecode1080p(benchmark::State& state)
{
    const int threads = static_cast<int>(state.range(0));
    clipPath();
    int frames = 0;
    double ours = 0;
    double cli = 0;
    for (auto _ : state) {
        const auto [decoded, seconds] = readerDecode(threads);
        frames += decoded;
        ours += seconds;
        cli += cliSeconds(threads);
    }
    const double ourFPS = frames / ours;
    const double cliFPS = cli > 0 ? frames / cli : 0;
    state.counters["reader_fps"] = ourFPS;
    state.counters["ffmpeg_fps"] = cliFPS;
    state.counters["ratio"] = cliFPS > 0 ? ourFPS / cliFPS : 0;
    state.counters["x_realtime"] = ourFPS / kClipRate;
    if (frames != static_cast<int>(state.iterations()) * kClipSeconds * static_cast<int>(kClipRate))
        state.SkipWithError("the reader did not give every frame");
}

} // namespace

BENCHMARK(ClipDecode1080p)->Arg(2)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_MAIN();
