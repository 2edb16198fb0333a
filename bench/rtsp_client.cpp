// CPU cost of receiving one 1080p25 H.264 stream from GStreamer's RTSP server with our client,
// beside `ffmpeg -rtsp_transport tcp -i URL -c copy -f null -` on the same stream. Both figures are
// CPU seconds per second of stream; the ratio (ours / ffmpeg's) is the result. We only depacketise,
// ffmpeg also parses, so the target is a ratio at or below 1.
#include "Media/RTSPClient.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>

using namespace palomir;

namespace {

constexpr auto kWindow = std::chrono::seconds(5);
constexpr int kStartMillis = 20'000;

double cpuSeconds(const rusage& usage)
{
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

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

// CPU seconds per stream second of our client, with the frames it delivered.
double clientCost(const std::string& url, std::int64_t& frames)
{
    RTSPClient client(url, std::nullopt);
    std::atomic<bool> playing {false};
    client.startEncoded([](const RTPVideoDepacketiser::EncodedFrame&) {}, {},
                        [&](const RTSPClient::State& state) { playing = state.kind == RTSPClient::State::Kind::playing; });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!playing && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    rusage before {}, after {};
    ::getrusage(RUSAGE_SELF, &before);
    const auto startFrames = client.framesDecoded();
    std::this_thread::sleep_for(kWindow);
    ::getrusage(RUSAGE_SELF, &after);
    frames = client.framesDecoded() - startFrames;
    client.stop();
    return (cpuSeconds(after) - cpuSeconds(before)) / std::chrono::duration<double>(kWindow).count();
}

// CPU seconds per wall second of the ffmpeg CLI copying the same stream for the same span.
double ffmpegCost(const std::string& url)
{
    const auto seconds = std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kWindow).count());
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execlp("ffmpeg", "ffmpeg", "-v", "error", "-nostdin", "-rtsp_transport", "tcp", "-i", url.c_str(), "-t",
                 seconds.c_str(), "-c", "copy", "-f", "null", "-", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    const auto wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return cpuSeconds(usage) / wall;
}

void BM_RTSPClientBesideFFmpeg(benchmark::State& state)
{
    Peer peer;
    if (peer.port == 0) {
        state.SkipWithError("the GStreamer RTSP server did not start");
        return;
    }
    const auto url = "rtsp://127.0.0.1:" + std::to_string(peer.port) + "/h264hd";
    for (auto _ : state) {
        std::int64_t frames = 0;
        const double ours = clientCost(url, frames);
        const double theirs = ffmpegCost(url);
        state.counters["client_cpu_per_s"] = ours;
        state.counters["ffmpeg_cpu_per_s"] = theirs;
        state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
        state.counters["frames_per_s"] = static_cast<double>(frames) / std::chrono::duration<double>(kWindow).count();
    }
}

} // namespace

BENCHMARK(BM_RTSPClientBesideFFmpeg)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
