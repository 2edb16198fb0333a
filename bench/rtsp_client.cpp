// CPU cost of receiving one 1080p25 H.264 stream from GStreamer's RTSP server with our client,
// beside `ffmpeg -rtsp_transport tcp -i URL -c copy -f null -` on the same stream. Both sides are
// whole processes measured alike: each child's CPU (every thread) over the same steady-state
// window, counted from kWarmUp after its start so the start-up and the hand-shake stay out, in
// interleaved runs. The figures are the medians of CPU seconds per second of stream, their spread
// (lowest, highest), the ratio of the medians (ours / ffmpeg's, lower is better) and the load
// average while they ran. We only depacketise, ffmpeg also parses. Our child waits on the frame
// callback, so nothing of the measuring wakes it.
#include "Media/RTSPClient.h"
#include "TestSupport/ChildCost.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

using namespace palomir;

namespace {

constexpr auto kWarmUp = std::chrono::seconds(5);
constexpr auto kWindow = std::chrono::seconds(60);
// Each child runs this long past the window, so it is still streaming when the window closes.
constexpr auto kTail = std::chrono::seconds(3);
constexpr int kStreamFramesPerSecond = 25;
constexpr int kRuns = 3;
constexpr int kStartMillis = 20'000;

// The GStreamer camera of tests/peers; its open server's port, or 0.
struct Peer {
    pid_t pid = -1;
    int input = -1;
    std::uint16_t port = 0;

    Peer()
    {
        // The camera's streams are encoded once into the build tree; later runs reuse them.
        const std::string script = std::string(PALOMIR_SOURCE_DIR) + "/tests/peers/rtsp_camera.py";
        const std::string prepare = "/usr/bin/python3 '" + script + "' --media '" PALOMIR_RTSP_PEER_MEDIA "' --prepare --hd";
        if (std::system(prepare.c_str()) != 0)
            return;
        int toChild[2], fromChild[2];
        if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0)
            return;
        pid = ::fork();
        if (pid == 0) {
            ::dup2(toChild[0], STDIN_FILENO);
            ::dup2(fromChild[1], STDOUT_FILENO);
            ::execl("/usr/bin/python3", "/usr/bin/python3", script.c_str(), "--media", PALOMIR_RTSP_PEER_MEDIA,
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        input = toChild[1];
        std::string line;
        pollfd entry {fromChild[0], POLLIN, 0};
        char chunk[256];
        while (line.find('\n') == std::string::npos && ::poll(&entry, 1, kStartMillis) > 0) {
            const auto got = ::read(fromChild[0], chunk, sizeof chunk);
            if (got <= 0)
                break;
            line.append(chunk, static_cast<std::size_t>(got));
        }
        ::close(fromChild[0]);
        std::smatch match;
        if (std::regex_search(line, match, std::regex("\"open\": ([0-9]+)")))
            port = static_cast<std::uint16_t>(std::stoi(match[1]));
    }
    ~Peer()
    {
        if (input >= 0)
            ::close(input);
        if (pid > 0)
            ::waitpid(pid, nullptr, 0);
    }
};

constexpr auto kRunLength = kWarmUp + kWindow + kTail;

// Our client until a run's worth of frames arrived, woken only by the frame callback.
int clientSession(const std::string& url)
{
    const std::int64_t wanted = kStreamFramesPerSecond * std::int64_t(kRunLength.count());
    std::mutex lock;
    std::condition_variable arrived;
    std::int64_t frames = 0;
    RTSPClient client(url, std::nullopt);
    client.startEncoded(
        [&](const RTPVideoDepacketiser::EncodedFrame&) {
            std::lock_guard guard(lock);
            if (++frames == wanted)
                arrived.notify_one();
        },
        {}, [](const RTSPClient::State&) {});
    bool complete = false;
    {
        std::unique_lock guard(lock);
        complete = arrived.wait_for(guard, kRunLength * 2, [&] { return frames >= wanted; });
    }
    client.stop();
    return complete ? 0 : 1;
}

int ffmpegSession(const std::string& url)
{
    const auto seconds = std::to_string(kRunLength.count());
    ::execlp("ffmpeg", "ffmpeg", "-v", "error", "-nostdin", "-rtsp_transport", "tcp", "-i", url.c_str(), "-t",
             seconds.c_str(), "-c", "copy", "-f", "null", "-", static_cast<char*>(nullptr));
    return 127;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void BM_RTSPClientBesideFFmpeg(benchmark::State& state)
{
    Peer peer;
    if (peer.port == 0) {
        state.SkipWithError("the GStreamer RTSP server did not start");
        return;
    }
    const auto url = "rtsp://127.0.0.1:" + std::to_string(peer.port) + "/h264hd";
    const auto skip = std::chrono::duration_cast<std::chrono::milliseconds>(kWarmUp);
    const auto span = std::chrono::duration_cast<std::chrono::milliseconds>(kWindow);
    for (auto _ : state) {
        std::vector<double> ours, theirs;
        for (int run = 0; run < kRuns; ++run) {
            const auto client = test::ChildCost::during([&] { return clientSession(url); }, skip, span);
            const auto ffmpeg = test::ChildCost::during([&] { return ffmpegSession(url); }, skip, span);
            if (!client.succeeded || !ffmpeg.succeeded) {
                state.SkipWithError("a session did not stream through the whole window");
                return;
            }
            ours.push_back(client.cpu / client.seconds);
            theirs.push_back(ffmpeg.cpu / ffmpeg.seconds);
        }
        state.counters["client_cpu_per_s"] = median(ours);
        state.counters["client_cpu_per_s_lowest"] = *std::min_element(ours.begin(), ours.end());
        state.counters["client_cpu_per_s_highest"] = *std::max_element(ours.begin(), ours.end());
        state.counters["ffmpeg_cpu_per_s"] = median(theirs);
        state.counters["ffmpeg_cpu_per_s_lowest"] = *std::min_element(theirs.begin(), theirs.end());
        state.counters["ffmpeg_cpu_per_s_highest"] = *std::max_element(theirs.begin(), theirs.end());
        state.counters["ratio"] = median(theirs) > 0 ? median(ours) / median(theirs) : 0;
        double load[1] = {0};
        state.counters["load_average"] = ::getloadavg(load, 1) == 1 ? load[0] : -1;
    }
}

} // namespace

BENCHMARK(BM_RTSPClientBesideFFmpeg)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
