// The live kit going live at 1080p25, 6 Mbit/s, to nginx on loopback (tests/peers/nginx_live.py,
// started here) with one and with three destinations, beside the ffmpeg command line pushing the
// same frames with the same preset: CPU time (this process, or the child), achieved frames per
// second, the spread of the pacing intervals around 40 ms, the A/V start skew in the recording and
// the packets dropped. PALOMIR_LIVE_BENCH_SECONDS shortens the runs (default 60).
#include "Audio/PCMBuffer.h"
#include "Live/LiveAudioMixer.h"
#include "Live/LiveSession.h"
#include "Live/LiveVideoEncoder.h"
#include "PixelBuffer/PixelBuffer.h"
#include "TestSupport/Ffprobe.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace palomir;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kDistinctFrames = 10;
constexpr double kRate = 25;

int benchSeconds()
{
    const char* text = std::getenv("PALOMIR_LIVE_BENCH_SECONDS");
    return text ? std::max(1, std::atoi(text)) : 60;
}

double cpuSeconds(int who)
{
    rusage usage {};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Peer {
    fs::path folder;
    nlohmann::json ports;

    Peer()
    {
        char pattern[] = "/tmp/palomir-live-bench-XXXXXX";
        folder = ::mkdtemp(pattern);
        std::system((std::string("/usr/bin/python3 ") + PALOMIR_SOURCE_DIR + "/tests/peers/nginx_live.py start "
                     + folder.string() + " >/dev/null")
                        .c_str());
        std::ifstream file(folder / "peer.json");
        ports = nlohmann::json::parse(file, nullptr, false);
    }
    ~Peer()
    {
        std::system((std::string("/usr/bin/python3 ") + PALOMIR_SOURCE_DIR + "/tests/peers/nginx_live.py stop "
                     + folder.string())
                        .c_str());
        fs::remove_all(folder);
    }
    std::string url() const { return "rtmp://127.0.0.1:" + std::to_string(ports["rtmp"].get<int>()) + "/live"; }
};

// Gradients with a moving bar: detail and motion for the encoder.
struct Frames {
    std::vector<PixelBufferRef> pictures;
    fs::path raw;

    explicit Frames(const fs::path& folder) : raw(folder / "frames.bgra")
    {
        std::ofstream out(raw, std::ios::binary);
        for (int n = 0; n < kDistinctFrames; ++n) {
            auto picture = PixelBuffer::make(kWidth, kHeight, PixelBuffer::Format::BGRA);
            for (int y = 0; y < kHeight; ++y) {
                std::uint8_t* row = picture->row(std::uint32_t(y));
                for (int x = 0; x < kWidth; ++x) {
                    const bool bar = (x + n * 48) % 640 < 64;
                    row[x * 4] = std::uint8_t(bar ? 255 : (x * 255) / kWidth);
                    row[x * 4 + 1] = std::uint8_t(bar ? 255 : (y * 255) / kHeight + (x % 7));
                    row[x * 4 + 2] = std::uint8_t(bar ? 255 : 128 + ((x + y) % 11));
                    row[x * 4 + 3] = 255;
                }
                out.write(reinterpret_cast<const char*>(row), kWidth * 4);
            }
            pictures.push_back(std::move(picture));
        }
    }
};

template <typename Done>
void waitFor(Done&& start)
{
    std::promise<std::optional<std::string>> promise;
    auto result = promise.get_future();
    start([&](std::optional<std::string> error) { promise.set_value(std::move(error)); });
    if (auto error = result.get())
        throw std::runtime_error(*error);
}

struct Figures {
    double cpu = 0;
    double fps = 0;
    double intervalSpreadMs = 0;
    double skewMs = 0;
    double dropped = 0;
};

Figures goLive(const Peer& peer, const Frames& frames, int destinations)
{
    const int seconds = benchSeconds();
    auto encoder = std::make_shared<LiveVideoEncoder>();
    if (auto error = encoder->open({kWidth, kHeight, 6'000'000, 2, kRate}))
        throw std::runtime_error(*error);
    LiveAudioMixer mixer;
    std::vector<std::shared_ptr<LiveSession>> sessions;
    const std::string stamp = std::to_string(::getpid()) + "x" + std::to_string(destinations);
    for (int n = 0; n < destinations; ++n) {
        auto session = std::make_shared<LiveSession>(LiveSession::Options {});
        waitFor([&](auto done) { session->setVideo(encoder, done); });
        waitFor([&](auto done) { session->setAudio(128'000, done); });
        waitFor([&](auto done) { session->connect(peer.url(), done); });
        waitFor([&](auto done) { session->publish("bench" + stamp + "n" + std::to_string(n), done); });
        mixer.addOutput([session](ConstPCMBufferRef block, AudioTime time) { session->appendAudio(*block, time); });
        sessions.push_back(session);
    }
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const std::uint64_t startHost = std::uint64_t(now.tv_sec) * 1'000'000'000u + std::uint64_t(now.tv_nsec);
    mixer.start(startHost);
    std::atomic<bool> running {true};
    std::thread sound([&] {
        auto next = std::chrono::steady_clock::now();
        std::int64_t sample = 0;
        while (running) {
            auto buffer = PCMBuffer::makeFloat(48'000, 2, 480);
            buffer->setFrameLength(480);
            for (std::uint32_t i = 0; i < 480; ++i)
                buffer->floatChannel(0)[i] = buffer->floatChannel(1)[i] =
                    0.2f * float(std::sin(2 * M_PI * 440 * double(sample + i) / 48'000));
            timespec at {};
            clock_gettime(CLOCK_MONOTONIC, &at);
            mixer.append(*buffer, {std::uint64_t(at.tv_sec) * 1'000'000'000u + std::uint64_t(at.tv_nsec), sample, 48'000});
            sample += 480;
            next += 10ms;
            std::this_thread::sleep_until(next);
        }
    });
    const auto start = std::chrono::steady_clock::now();
    const int total = seconds * int(kRate);
    std::vector<double> intervals;
    auto last = start;
    for (int index = 0; index < total; ++index) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(std::int64_t(index * 1e6 / kRate)));
        const auto sent = std::chrono::steady_clock::now();
        if (index > 0)
            intervals.push_back(std::chrono::duration<double, std::milli>(sent - last).count());
        last = sent;
        encoder->submit(frames.pictures[std::size_t(index % kDistinctFrames)], std::int64_t(index * 1000 / kRate));
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    running = false;
    sound.join();
    for (const auto& session : sessions)
        waitFor([&](auto done) { session->close(done); });
    Figures figures;
    figures.cpu = cpuSeconds(RUSAGE_SELF) - cpuBefore;
    figures.fps = double(total - std::int64_t(encoder->droppedPictures())) / elapsed;
    double squares = 0;
    for (double interval : intervals)
        squares += (interval - 1000 / kRate) * (interval - 1000 / kRate);
    figures.intervalSpreadMs = std::sqrt(squares / double(std::max<std::size_t>(intervals.size(), 1)));
    for (const auto& session : sessions)
        figures.dropped += double(session->droppedPackets());
    const auto file = fs::path(peer.ports["record"].get<std::string>()) / ("bench" + stamp + "n0.flv");
    sessions.clear();
    std::this_thread::sleep_for(500ms);
    const auto video = test::Ffprobe::packets(file, "video");
    const auto audio = test::Ffprobe::packets(file, "audio");
    if (!video.empty() && !audio.empty())
        figures.skewMs = 1000
                         * (std::stod(audio.front()["pts_time"].get<std::string>())
                            - std::stod(video.front()["pts_time"].get<std::string>()));
    return figures;
}

void report(benchmark::State& state, const Figures& figures)
{
    state.counters["cpu_s"] = figures.cpu;
    state.counters["fps"] = figures.fps;
    state.counters["interval_spread_ms"] = figures.intervalSpreadMs;
    state.counters["av_start_skew_ms"] = figures.skewMs;
    state.counters["dropped_packets"] = figures.dropped;
}

void BM_LiveKit(benchmark::State& state)
{
    Peer peer;
    Frames frames(peer.folder);
    for (auto _ : state)
        report(state, goLive(peer, frames, int(state.range(0))));
}

void BM_FFmpegCommandLine(benchmark::State& state)
{
    Peer peer;
    Frames frames(peer.folder);
    for (auto _ : state) {
        const double before = cpuSeconds(RUSAGE_CHILDREN);
        const auto start = std::chrono::steady_clock::now();
        const std::string command =
            "ffmpeg -hide_banner -loglevel error -re -stream_loop -1 -f rawvideo -pix_fmt bgra -s 1920x1080 -r 25 -i "
            + frames.raw.string() + " -f lavfi -i sine=frequency=440:sample_rate=48000 -t "
            + std::to_string(benchSeconds()) + " -c:v libx264 -preset " + LiveVideoEncoder::kPreset
            + " -b:v 6M -g 50 -profile:v high -pix_fmt yuv420p -c:a aac -b:a 128k -ac 2 -f flv " + peer.url()
            + "/clibench" + std::to_string(::getpid());
        std::system(command.c_str());
        Figures figures;
        figures.cpu = cpuSeconds(RUSAGE_CHILDREN) - before;
        figures.fps = benchSeconds() * kRate / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        report(state, figures);
    }
}

} // namespace

BENCHMARK(BM_FFmpegCommandLine)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_LiveKit)->Arg(1)->Arg(3)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_MAIN();
