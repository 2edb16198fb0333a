// CPU cost of receiving one 1080p25 H.264 stream from GStreamer's RTSP server with our client,
// beside `ffmpeg -rtsp_transport tcp -i URL -t 5 -c copy -f null -` on the same stream. Both sides are
// whole processes timed alike (a child's usage: start, handshake, five seconds of stream, end),
// interleaved over several runs; the figures are the medians of CPU seconds per second of stream and
// the ratio (ours / ffmpeg's) is theirs. We only depacketise, ffmpeg also parses.
#include "Media/RTSPClient.h"
#include "TestSupport/ChildCost.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using namespace palomir;

namespace {

constexpr auto kWindow = std::chrono::seconds(5);
constexpr int kStreamFramesPerSecond = 25;
constexpr int kRuns = 5;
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

// Our client for the window's worth of stream, from connecting to the end.
int clientSession(const std::string& url)
{
    const std::int64_t wanted = kStreamFramesPerSecond * std::int64_t(kWindow.count());
    RTSPClient client(url, std::nullopt);
    client.startEncoded([](const RTPVideoDepacketiser::EncodedFrame&) {}, {}, [](const RTSPClient::State&) {});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (client.framesDecoded() < wanted && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const bool complete = client.framesDecoded() >= wanted;
    client.stop();
    return complete ? 0 : 1;
}

int ffmpegSession(const std::string& url)
{
    const auto seconds = std::to_string(kWindow.count());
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
    const double streamSeconds = std::chrono::duration<double>(kWindow).count();
    for (auto _ : state) {
        std::vector<double> ours, theirs;
        for (int run = 0; run < kRuns; ++run) {
            const test::ChildCost client = test::ChildCost::of([&] { return clientSession(url); });
            const test::ChildCost ffmpeg = test::ChildCost::of([&] { return ffmpegSession(url); });
            ours.push_back(client.cpu / streamSeconds);
            theirs.push_back(ffmpeg.cpu / streamSeconds);
            if (!client.succeeded || !ffmpeg.succeeded) {
                state.SkipWithError("a session did not receive the whole window of stream");
                return;
            }
        }
        state.counters["client_cpu_per_s"] = median(ours);
        state.counters["ffmpeg_cpu_per_s"] = median(theirs);
        state.counters["ratio"] = median(theirs) > 0 ? median(ours) / median(theirs) : 0;
    }
}

} // namespace

BENCHMARK(BM_RTSPClientBesideFFmpeg)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
