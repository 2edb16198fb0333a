// A USB camera's 1080p YUYV and MJPEG frames to BGRA through the hub's converter, beside the ffmpeg
// command line converting the same frames (rawvideo yuyv422 to bgra, and an MJPEG decode to bgra,
// into the null muxer), both single-threaded and both as CPU per frame: ffmpeg's is the difference
// between converting the clip ten times and once, so its start-up does not count. The goal is a
// ratio of at most 1.0.
#include "Feed/CameraFrameConverter.h"
#include "TestSupport/ChildCost.h"
#include "TestSupport/ThreadCPUTime.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kFrames = 60;
constexpr std::uint32_t kWidth = 1920;
constexpr std::uint32_t kHeight = 1080;

struct Clip {
    std::string path;
    std::string inputOptions; // how ffmpeg reads it
    std::vector<std::vector<std::uint8_t>> frames;
};

std::string cameraBenchTemp(const char* name)
{
    return std::string("/tmp/palomir-camera-bench-") + std::to_string(::getpid()) + "-" + name;
}

// ffmpeg's test picture in the camera's format, one file of kFrames frames, split into frames.
Clip makeClip(palomir::CameraFrameConverter::Format format)
{
    const bool mjpeg = format == palomir::CameraFrameConverter::Format::mjpeg;
    Clip clip;
    clip.path = cameraBenchTemp(mjpeg ? "frames.mjpeg" : "frames.yuyv");
    clip.inputOptions = mjpeg ? "-f mjpeg" : "-f rawvideo -pix_fmt yuyv422 -s 1920x1080";
    const std::string encode = mjpeg ? "-pix_fmt yuvj422p -q:v 3 -f mjpeg" : "-pix_fmt yuyv422 -f rawvideo";
    const std::string command = "ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=30 -frames:v "
        + std::to_string(kFrames) + " " + encode + " '" + clip.path + "'";
    if (std::system(command.c_str()) != 0)
        return clip;
    std::ifstream in(clip.path, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    if (!mjpeg) {
        const std::size_t frame = std::size_t {kWidth} * kHeight * 2;
        for (std::size_t at = 0; at + frame <= bytes.size(); at += frame)
            clip.frames.emplace_back(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at + frame));
        return clip;
    }
    // JPEGs end with the EOI marker FF D9.
    std::size_t start = 0;
    for (std::size_t i = 1; i < bytes.size(); ++i)
        if (bytes[i - 1] == 0xFF && bytes[i] == 0xD9) {
            clip.frames.emplace_back(bytes.begin() + std::ptrdiff_t(start), bytes.begin() + std::ptrdiff_t(i + 1));
            start = i + 1;
        }
    return clip;
}

// CPU seconds of the ffmpeg command line converting the clip to BGRA on one thread, `loops` times over.
double ffmpegCPUSeconds(const Clip& clip, int loops)
{
    const std::string command = "ffmpeg -loglevel fatal -threads 1 -filter_threads 1 -stream_loop "
        + std::to_string(loops - 1) + " " + clip.inputOptions + " -i '" + clip.path + "' -pix_fmt bgra -f null -";
    const auto cost = palomir::test::ChildCost::of([&] { return std::system(command.c_str()) == 0 ? 0 : 1; });
    return cost.succeeded ? cost.cpu : 0;
}

// CPU milliseconds per frame ffmpeg spends converting, with its start-up and the file's opening
// (the same in both runs) taken out.
double ffmpegMilliseconds(const Clip& clip)
{
    constexpr int kLoops = 10;
    const double once = ffmpegCPUSeconds(clip, 1);
    const double many = ffmpegCPUSeconds(clip, kLoops);
    if (once <= 0 || many <= once)
        return 0;
    return (many - once) * 1000 / double((kLoops - 1) * kFrames);
}

void CameraFrameConvert(benchmark::State& state)
{
    const auto format = static_cast<palomir::CameraFrameConverter::Format>(state.range(0));
    const Clip clip = makeClip(format);
    if (clip.frames.size() != kFrames) {
        state.SkipWithError("ffmpeg could not make the frames");
        return;
    }
    palomir::CameraFrameConverter converter;
    const std::uint32_t line = format == palomir::CameraFrameConverter::Format::yuyv ? kWidth * 2 : 0;
    std::size_t next = 0;
    const auto began = palomir::test::threadCPUTime();
    for (auto _ : state) {
        benchmark::DoNotOptimize(converter.convert({format, kWidth, kHeight, line, clip.frames[next]}));
        next = (next + 1) % clip.frames.size();
    }
    const double ours = std::chrono::duration<double, std::milli>(palomir::test::threadCPUTime() - began).count()
        / double(state.iterations());
    const double ffmpeg = ffmpegMilliseconds(clip);
    ::unlink(clip.path.c_str());
    state.counters["ours_ms"] = ours;
    state.counters["ffmpeg_ms"] = ffmpeg;
    state.counters["ratio"] = ffmpeg > 0 ? ours / ffmpeg : 0;
}

} // namespace

BENCHMARK(CameraFrameConvert)
    ->Arg(static_cast<int>(palomir::CameraFrameConverter::Format::yuyv))
    ->Arg(static_cast<int>(palomir::CameraFrameConverter::Format::mjpeg))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
