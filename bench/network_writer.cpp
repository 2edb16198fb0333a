// The network channel writer on this machine:
// - encoding: the same 1080p25 BGRA frames through the writer and through the ffmpeg command line
//   with the same encoder and settings (ProRes 422, H.264 at 12 Mbit/s, HEVC at 20 Mbit/s), each a
//   whole process reading the same raw frames, interleaved over several runs; medians of frames a
//   second and their ratio (writer ÷ command line);
// - channels: how many writers fed 1080p25 in real time at once keep every picture, per codec;
// - pass-through: CPU seconds per stream second of one 1080p25 H.264 stream from the GStreamer RTSP
//   camera through our client and the writer into a movie, beside
//   `ffmpeg -rtsp_transport tcp -i URL -t 5 -c copy out.mov`, both whole child processes.
#include "Media/RTSPClient.h"
#include "PixelBuffer/PixelBuffer.h"
#include "Writer/NetworkWriter.h"

#include "TestSupport/ChildCost.h"
#include "TestSupport/GStreamerCamera.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace palomir;
using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t kWidth = 1920;
constexpr std::uint32_t kHeight = 1080;
constexpr int kDistinctFrames = 8;
constexpr int kComparedFrames = 150; // six seconds of picture
constexpr int kComparedRuns = 3;
constexpr int kFramesPerSecond = 25;
constexpr auto kFramePeriod = 40ms;
constexpr int kRealTimeFrames = 75; // three seconds fed at the source's pace
constexpr auto kStreamWindow = 5s;
// Pictures fed ahead of the writer at most: it drops beyond its queue of 64.
constexpr std::uint64_t kFeedAhead = 48;

struct Source {
    std::filesystem::path folder;
    std::filesystem::path raw;

    Source()
    {
        char tmpl[] = "/tmp/palomir-network-writer-bench-XXXXXX";
        folder = ::mkdtemp(tmpl);
        raw = folder / "source.bgra";
        std::ofstream out(raw, std::ios::binary);
        std::vector<std::uint8_t> row(kWidth * 4);
        for (int n = 0; n < kDistinctFrames; ++n)
            for (std::uint32_t y = 0; y < kHeight; ++y) {
                // Gradients with a moving bar: detail for the encoders, motion for H.264 and HEVC.
                for (std::uint32_t x = 0; x < kWidth; ++x) {
                    const bool bar = (x + std::uint32_t(n) * 48) % 640 < 64;
                    row[4 * x] = std::uint8_t(64 + (x * 128) / kWidth);
                    row[4 * x + 1] = bar ? 250 : std::uint8_t((y * 200) / kHeight + (x % 7));
                    row[4 * x + 2] = std::uint8_t(192 - (y * 128) / kHeight);
                    row[4 * x + 3] = 255;
                }
                out.write(reinterpret_cast<const char*>(row.data()), std::streamsize(row.size()));
            }
    }
    ~Source() { std::filesystem::remove_all(folder); }

    std::vector<PixelBufferRef> frames() const
    {
        std::ifstream in(raw, std::ios::binary);
        std::vector<PixelBufferRef> read;
        for (int n = 0; n < kDistinctFrames; ++n) {
            PixelBufferRef frame = PixelBuffer::make(kWidth, kHeight, PixelBuffer::Format::BGRA);
            for (std::uint32_t y = 0; y < kHeight; ++y)
                in.read(reinterpret_cast<char*>(frame->row(y)), kWidth * 4);
            read.push_back(frame);
        }
        return read;
    }
};

Source& source()
{
    static Source shared;
    return shared;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The writer's stamps come from a clock moved one frame period a picture, so the file is 25 fps
// however fast the machine encodes.
struct SteppedClock {
    std::atomic<std::int64_t> ticks {std::chrono::steady_clock::now().time_since_epoch().count()};
    MonotonicClock clock()
    {
        return [this] { return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(ticks.load())); };
    }
};

int writerSession(PalomirCodec codec, int frames)
{
    const std::vector<PixelBufferRef> pictures = source().frames();
    SteppedClock stepped;
    NetworkWriter writer({stepped.clock(), {}, 0});
    if (writer.start(source().folder.string(), "writer", stepped.clock()(), codec, 0, false))
        return 1;
    for (int n = 0; n < frames; ++n) {
        while (std::uint64_t(n) >= writer.count() + kFeedAhead)
            std::this_thread::sleep_for(200us);
        writer.append(pictures[std::size_t(n) % pictures.size()]);
        stepped.ticks += std::chrono::duration_cast<std::chrono::steady_clock::duration>(kFramePeriod).count();
    }
    writer.stop();
    const bool finished = writer.waitUntilFinished(120s);
    std::filesystem::remove(writer.filePath());
    return finished && writer.count() == std::uint64_t(frames) ? 0 : 1;
}

std::string cliEncoderArguments(PalomirCodec codec)
{
    switch (codec) {
    case PALOMIR_CODEC_H264:
        return "-c:v libx264 -preset veryfast -profile:v high -pix_fmt yuv420p -bf 0 -g 30 -b:v 12000000";
    case PALOMIR_CODEC_HEVC:
        return "-c:v libx265 -preset ultrafast -x265-params log-level=error -pix_fmt yuv420p -bf 0 -g 30 "
               "-b:v 20000000 -tag:v hvc1";
    default: return "-c:v prores_aw -profile:v 2 -pix_fmt yuv422p10le";
    }
}

int cliSession(PalomirCodec codec, int frames)
{
    const std::string out = (source().folder / "cli.mov").string();
    const std::string command =
        "ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt bgra -s 1920x1080 -framerate 25 -stream_loop -1 -i '"
        + source().raw.string() + "' -frames:v " + std::to_string(frames) + " -sws_flags bilinear "
        + cliEncoderArguments(codec) + " -frag_duration 2000000 -f mov '" + out + "'";
    return std::system(command.c_str()) == 0 ? 0 : 1;
}

void NetworkWriterAgainstCommandLine(benchmark::State& state)
{
    const auto codec = static_cast<PalomirCodec>(state.range(0));
    source();
    for (auto _ : state) {
        std::vector<double> writerFps, cliFps, writerCpu, cliCpu;
        for (int run = 0; run < kComparedRuns; ++run) {
            test::ChildCost w = test::ChildCost::of([&] { return writerSession(codec, kComparedFrames); });
            test::ChildCost c = test::ChildCost::of([&] { return cliSession(codec, kComparedFrames); });
            if (!w.succeeded || !c.succeeded) {
                state.SkipWithError("a side did not write every frame");
                return;
            }
            writerFps.push_back(kComparedFrames / w.seconds);
            cliFps.push_back(kComparedFrames / c.seconds);
            writerCpu.push_back(w.cpu * 1000 / kComparedFrames);
            cliCpu.push_back(c.cpu * 1000 / kComparedFrames);
        }
        state.counters["writer_fps"] = median(writerFps);
        state.counters["ffmpeg_fps"] = median(cliFps);
        state.counters["ratio"] = median(writerFps) / median(cliFps);
        state.counters["writer_cpu_ms"] = median(writerCpu);
        state.counters["ffmpeg_cpu_ms"] = median(cliCpu);
    }
}

// `channels` writers fed 1080p25 at the source's own pace for three seconds: pictures written of
// those fed (1 when none was dropped).
double keptInRealTime(PalomirCodec codec, int channels)
{
    const std::vector<PixelBufferRef> pictures = source().frames();
    std::vector<std::unique_ptr<NetworkWriter>> writers;
    const auto origin = std::chrono::steady_clock::now();
    for (int c = 0; c < channels; ++c) {
        writers.push_back(std::make_unique<NetworkWriter>());
        if (writers.back()->start(source().folder.string(), "channel", origin, codec, 0, false))
            return 0;
    }
    for (int n = 0; n < kRealTimeFrames; ++n) {
        std::this_thread::sleep_until(origin + n * kFramePeriod);
        for (auto& writer : writers)
            writer->append(pictures[std::size_t(n) % pictures.size()]);
    }
    std::uint64_t written = 0;
    for (auto& writer : writers) {
        writer->stop();
        writer->waitUntilFinished(120s);
        written += writer->count();
        std::filesystem::remove(writer->filePath());
    }
    return double(written) / double(kRealTimeFrames * channels);
}

void ChannelsInRealTime(benchmark::State& state)
{
    const auto codec = static_cast<PalomirCodec>(state.range(0));
    int held = 0;
    for (auto _ : state) {
        for (int channels : {1, 2, 3, 4, 6, 8}) {
            if (keptInRealTime(codec, channels) < 1.0)
                break;
            held = channels;
        }
    }
    state.counters["channels_in_real_time"] = held;
}

// Our client and writer for the window's worth of stream, from connecting to a finished file.
int passthroughSession(const std::string& url)
{
    const std::int64_t wanted = kFramesPerSecond * std::int64_t(kStreamWindow.count());
    NetworkWriter writer;
    RTSPClient client(url, std::nullopt);
    std::atomic<std::int64_t> samples {0};
    if (writer.start(source().folder.string(), "passthrough", std::chrono::steady_clock::now(), PALOMIR_CODEC_H264, 0,
                     true))
        return 1;
    client.start(
        [&](const EncodedVideoSample& sample) {
            ++samples;
            writer.append(sample);
        },
        {}, [](const RTSPClient::State&) {});
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (samples < wanted && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    client.stop();
    writer.stop();
    const bool finished = writer.waitUntilFinished(30s);
    std::filesystem::remove(writer.filePath());
    return finished && samples >= wanted && writer.count() > 0 ? 0 : 1;
}

int ffmpegCopySession(const std::string& url)
{
    const std::string out = (source().folder / "copy.mov").string();
    const auto seconds = std::to_string(kStreamWindow.count());
    ::execlp("ffmpeg", "ffmpeg", "-v", "error", "-nostdin", "-y", "-rtsp_transport", "tcp", "-i", url.c_str(), "-t",
             seconds.c_str(), "-c", "copy", out.c_str(), static_cast<char*>(nullptr));
    return 127;
}

void PassthroughBesideFFmpegCopy(benchmark::State& state)
{
    const std::string prepare = "/usr/bin/python3 '" PALOMIR_SOURCE_DIR "/tests/peers/rtsp_camera.py' --media '"
                                PALOMIR_RTSP_PEER_MEDIA "' --prepare --hd";
    if (std::system(prepare.c_str()) != 0) {
        state.SkipWithError("the camera's 1080p stream could not be encoded");
        return;
    }
    source();
    test::GStreamerCamera camera;
    if (!camera.failure().empty()) {
        state.SkipWithError(camera.failure().c_str());
        return;
    }
    const std::string url = camera.openURL("/h264hd");
    const double streamSeconds = std::chrono::duration<double>(kStreamWindow).count();
    for (auto _ : state) {
        std::vector<double> ours, theirs;
        for (int run = 0; run < kComparedRuns; ++run) {
            test::ChildCost w = test::ChildCost::of([&] { return passthroughSession(url); });
            test::ChildCost c = test::ChildCost::of([&] { return ffmpegCopySession(url); });
            if (!w.succeeded || !c.succeeded) {
                state.SkipWithError("a session did not record the whole window of stream");
                return;
            }
            ours.push_back(w.cpu / streamSeconds);
            theirs.push_back(c.cpu / streamSeconds);
        }
        state.counters["writer_cpu_per_s"] = median(ours);
        state.counters["ffmpeg_cpu_per_s"] = median(theirs);
        state.counters["ratio"] = median(theirs) > 0 ? median(ours) / median(theirs) : 0;
    }
}

} // namespace

BENCHMARK(NetworkWriterAgainstCommandLine)
    ->Arg(PALOMIR_CODEC_PRORES_422)->Arg(PALOMIR_CODEC_H264)->Arg(PALOMIR_CODEC_HEVC)
    ->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(ChannelsInRealTime)
    ->Arg(PALOMIR_CODEC_PRORES_422)->Arg(PALOMIR_CODEC_H264)->Arg(PALOMIR_CODEC_HEVC)
    ->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(PassthroughBesideFFmpegCopy)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

BENCHMARK_MAIN();
