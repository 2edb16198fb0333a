// The live kit going live at 1080p25, 6 Mbit/s, to nginx on loopback (tests/peers/nginx_live.py,
// started here) with one and with three destinations, beside N ffmpeg command lines for N
// destinations (one each, as the command line can only push one stream per encode) with the same
// settings: the same frames, preset, profile, slice threads, bilinear scaler, key-frame interval,
// bit rates and AAC. Both sides are fed alike: each picture is read from the same raw file of ten
// pictures (in the page cache once written) in one read into a buffer, as the command line's raw
// demuxer reads each frame into a packet, so neither side has its frames for free. Both sides are
// CPU of the whole work: ours this process from opening the encoder to the last destination
// closed; theirs every command line from start to end. The sides run interleaved kRuns times; the
// figures are medians with their spread, the ratio of CPU per picture sent, ours / the command
// lines' (lower is better), achieved frames per second, the spread of the pacing intervals around
// 40 ms, the A/V start skew in the recording and the packets dropped. The work each destination
// adds is counted apart from the shared video encode, whose CPU time swings with the machine's
// load: the audio thread's CPU time (the mixer, each destination's hand-off and the one AAC encode
// they share) and that of the session threads (muxing and sending).
// PALOMIR_LIVE_BENCH_SECONDS shortens the runs (default 60).
#include "Audio/PCMBuffer.h"
#include "Live/LiveAudioEncoder.h"
#include "Live/LiveAudioMixer.h"
#include "Live/LiveSession.h"
#include "Live/LiveVideoEncoder.h"
#include "PixelBuffer/PixelBuffer.h"
#include "PixelBuffer/PixelBufferPool.h"
#include "TestSupport/Ffprobe.h"
#include "TestSupport/ThreadCPUTime.h"
#include "TestSupport/ThreadCount.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <sstream>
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
constexpr int kRuns = 3;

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

constexpr std::size_t kPictureBytes = std::size_t(kWidth) * kHeight * 4;

// Gradients with a moving bar, detail and motion for the encoder, as a raw BGRA file.
struct Frames {
    fs::path raw;

    explicit Frames(const fs::path& folder) : raw(folder / "frames.bgra")
    {
        std::ofstream out(raw, std::ios::binary);
        std::vector<std::uint8_t> row(std::size_t(kWidth) * 4);
        for (int n = 0; n < kDistinctFrames; ++n)
            for (int y = 0; y < kHeight; ++y) {
                for (int x = 0; x < kWidth; ++x) {
                    const bool bar = (x + n * 48) % 640 < 64;
                    row[std::size_t(x) * 4] = std::uint8_t(bar ? 255 : (x * 255) / kWidth);
                    row[std::size_t(x) * 4 + 1] = std::uint8_t(bar ? 255 : (y * 255) / kHeight + (x % 7));
                    row[std::size_t(x) * 4 + 2] = std::uint8_t(bar ? 255 : 128 + ((x + y) % 11));
                    row[std::size_t(x) * 4 + 3] = 255;
                }
                out.write(reinterpret_cast<const char*>(row.data()), std::streamsize(row.size()));
            }
    }
};

// Picture `index` of the looped file, read whole into a buffer of the pool.
class FrameReader {
public:
    explicit FrameReader(const Frames& frames)
        : fd_(::open(frames.raw.c_str(), O_RDONLY | O_CLOEXEC)),
          pool_(PixelBufferPool::make(kWidth, kHeight, PixelBuffer::Format::BGRA, kDistinctFrames))
    {
        if (fd_ < 0 || !pool_)
            throw std::runtime_error("cannot read " + frames.raw.string());
    }
    ~FrameReader() { ::close(fd_); }
    FrameReader(const FrameReader&) = delete;
    FrameReader& operator=(const FrameReader&) = delete;

    PixelBufferRef read(int index)
    {
        auto picture = pool_->buffer();
        // 1920 BGRA pixels fill their 64-byte aligned rows: the picture is one run of bytes.
        if (!picture || picture->bytesPerRow() != std::size_t(kWidth) * 4)
            throw std::runtime_error("the pictures' rows are padded");
        const auto at = off_t(index % kDistinctFrames) * off_t(kPictureBytes);
        if (::pread(fd_, picture->row(0), kPictureBytes, at) != ssize_t(kPictureBytes))
            throw std::runtime_error("short read of the raw pictures");
        return picture;
    }

private:
    int fd_;
    std::shared_ptr<PixelBufferPool> pool_;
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

// CPU seconds of this process's threads named `name`, from /proc.
double threadsCPUSeconds(const std::string& name)
{
    double seconds = 0;
    for (const auto& task : test::threadFoldersNamed(name)) {
        std::ifstream stat(task / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::vector<std::string> values {std::istream_iterator<std::string>(fields), {}};
        // utime and stime are fields 14 and 15; the third field after the name is the 1st here.
        if (values.size() > 12)
            seconds += (std::stod(values[11]) + std::stod(values[12])) / double(::sysconf(_SC_CLK_TCK));
    }
    return seconds;
}

std::uint64_t hostNanoseconds()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::uint64_t(now.tv_sec) * 1'000'000'000u + std::uint64_t(now.tv_nsec);
}

struct Figures {
    double cpu = 0;
    double frames = 0; // pictures encoded and sent
    double audioThreadCpu = 0;
    double sessionThreadsCpu = 0;
    double fps = 0;
    double intervalSpreadMs = 0;
    double skewMs = 0;
    double dropped = 0;
};

Figures goLive(const Peer& peer, const Frames& frames, int destinations)
{
    const int seconds = benchSeconds();
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    FrameReader reader(frames);
    auto encoder = std::make_shared<LiveVideoEncoder>();
    if (auto error = encoder->open({kWidth, kHeight, 6'000'000, 2, kRate}))
        throw std::runtime_error(*error);
    auto audioEncoder = std::make_shared<LiveAudioEncoder>();
    if (auto error = audioEncoder->open(128'000))
        throw std::runtime_error(*error);
    LiveAudioMixer mixer;
    std::vector<std::shared_ptr<LiveSession>> sessions;
    const std::string stamp = std::to_string(::getpid()) + "x" + std::to_string(destinations);
    for (int n = 0; n < destinations; ++n) {
        auto session = std::make_shared<LiveSession>(LiveSession::Options {});
        waitFor([&](auto done) { session->setVideo(encoder, done); });
        waitFor([&](auto done) { session->setAudio(audioEncoder, done); });
        waitFor([&](auto done) { session->connect(peer.url(), done); });
        waitFor([&](auto done) { session->publish("bench" + stamp + "n" + std::to_string(n), done); });
        // Each destination hands on every block, as the kit's streams do.
        mixer.addOutput([audioEncoder](ConstPCMBufferRef block, AudioTime time) { audioEncoder->submit(*block, time); });
        sessions.push_back(session);
    }
    mixer.start(hostNanoseconds());
    std::atomic<bool> running {true};
    Figures figures;
    std::thread sound([&] {
        const auto cpuStart = test::threadCPUTime();
        auto next = std::chrono::steady_clock::now();
        std::int64_t sample = 0;
        while (running) {
            auto buffer = PCMBuffer::makeFloat(48'000, 2, 480);
            buffer->setFrameLength(480);
            for (std::uint32_t i = 0; i < 480; ++i)
                buffer->floatChannel(0)[i] = buffer->floatChannel(1)[i] =
                    0.2f * float(std::sin(2 * M_PI * 440 * double(sample + i) / 48'000));
            mixer.append(*buffer, {hostNanoseconds(), sample, 48'000});
            sample += 480;
            next += 10ms;
            std::this_thread::sleep_until(next);
        }
        figures.audioThreadCpu = std::chrono::duration<double>(test::threadCPUTime() - cpuStart).count();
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
        // As the kit does with the first picture: the sound's time zero is the pictures', and no
        // block goes out before it.
        if (index == 0)
            mixer.alignToVideo(hostNanoseconds());
        encoder->submit(reader.read(index), std::int64_t(index * 1000 / kRate));
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    running = false;
    sound.join();
    figures.sessionThreadsCpu = threadsCPUSeconds("live session");
    for (const auto& session : sessions) {
        audioEncoder->leave(*session);
        waitFor([&](auto done) { session->close(done); });
    }
    figures.cpu = cpuSeconds(RUSAGE_SELF) - cpuBefore;
    figures.frames = double(total - std::int64_t(encoder->droppedPictures()));
    figures.fps = figures.frames / elapsed;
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

// N command lines at once, one per destination, with the kit's settings; their CPU seconds.
Figures commandLines(const Peer& peer, const Frames& frames, int destinations)
{
    const std::string one =
        "ffmpeg -hide_banner -loglevel error -re -stream_loop -1 -f rawvideo -pix_fmt bgra -s 1920x1080 -r 25 -i "
        + frames.raw.string() + " -f lavfi -i sine=frequency=440:sample_rate=48000 -t " + std::to_string(benchSeconds())
        + " -sws_flags bilinear -c:v libx264 -preset " + LiveVideoEncoder::kPreset
        + " -profile:v high -x264-params sliced-threads=1 -b:v 6M -g 50 -pix_fmt yuv420p -c:a aac -b:a 128k -ac 2"
        + " -f flv " + peer.url() + "/clibench" + std::to_string(::getpid()) + "n";
    std::string command;
    for (int n = 0; n < destinations; ++n)
        command += one + std::to_string(n) + " & ";
    command += "wait";
    const double before = cpuSeconds(RUSAGE_CHILDREN);
    const auto start = std::chrono::steady_clock::now();
    std::system(command.c_str());
    Figures figures;
    figures.cpu = cpuSeconds(RUSAGE_CHILDREN) - before;
    figures.frames = benchSeconds() * kRate; // -re paces the command line but drops none
    figures.fps = figures.frames / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return figures;
}

// Median, lowest and highest of one figure over the runs, as three counters.
void report(benchmark::State& state, const std::string& name, std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    state.counters[name] = values[values.size() / 2];
    state.counters[name + "_lowest"] = values.front();
    state.counters[name + "_highest"] = values.back();
}

void BM_LiveKitBesideCommandLines(benchmark::State& state)
{
    const int destinations = int(state.range(0));
    Peer peer;
    Frames frames(peer.folder);
    std::vector<Figures> ours, theirs;
    for (auto _ : state)
        for (int run = 0; run < kRuns; ++run) {
            ours.push_back(goLive(peer, frames, destinations));
            theirs.push_back(commandLines(peer, frames, destinations));
        }
    auto each = [](const std::vector<Figures>& runs, double Figures::*field) {
        std::vector<double> values;
        for (const auto& run : runs)
            values.push_back(run.*field);
        return values;
    };
    // CPU per picture sent, so a side that falls behind and drops pictures does not look cheaper.
    auto perFrame = [](const Figures& figures) { return figures.frames > 0 ? figures.cpu / figures.frames : 0; };
    std::vector<double> ratios;
    for (std::size_t run = 0; run < ours.size(); ++run)
        ratios.push_back(perFrame(theirs[run]) > 0 ? perFrame(ours[run]) / perFrame(theirs[run]) : 0);
    report(state, "cpu_s", each(ours, &Figures::cpu));
    report(state, "cli_cpu_s", each(theirs, &Figures::cpu));
    report(state, "ratio", ratios);
    report(state, "audio_thread_cpu_s", each(ours, &Figures::audioThreadCpu));
    report(state, "session_threads_cpu_s", each(ours, &Figures::sessionThreadsCpu));
    report(state, "fps", each(ours, &Figures::fps));
    report(state, "cli_fps", each(theirs, &Figures::fps));
    report(state, "interval_spread_ms", each(ours, &Figures::intervalSpreadMs));
    report(state, "av_start_skew_ms", each(ours, &Figures::skewMs));
    report(state, "dropped_packets", each(ours, &Figures::dropped));
    double load[1] = {0};
    state.counters["load_average"] = ::getloadavg(load, 1) == 1 ? load[0] : -1;
}

} // namespace

BENCHMARK(BM_LiveKitBesideCommandLines)->Arg(1)->Arg(3)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_MAIN();
