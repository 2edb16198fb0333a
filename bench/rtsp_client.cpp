// CPU cost of receiving one 1080p25 H.264 stream from GStreamer's RTSP server with our client,
// beside `ffmpeg -rtsp_transport tcp -i URL -c copy -f null -` on the same stream. Both sides are
// whole processes measured alike: each child's CPU (every thread, from the scheduler's nanosecond
// figures) over the same steady-state window, counted from kWarmUp after its start so the start-up
// and the hand-shake stay out. The runs come in pairs, one of each side back to back, the side
// that goes first alternating; each pair gives its own ratio (ours / ffmpeg's, lower is better),
// so a change of load between pairs moves both sides of a ratio alike. The figures are the median
// ratio and its spread (lowest, highest), each side's median CPU milliseconds, context switches
// and migrations per second of stream, and the load average before and after; every pair is
// printed too. We only depacketise, ffmpeg also parses. Our child waits on the frame callback, so
// nothing of the measuring wakes it.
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
constexpr auto kWindow = std::chrono::seconds(20);
// Each child runs this long past the window, so it is still streaming when the window closes.
constexpr auto kTail = std::chrono::seconds(3);
constexpr int kStreamFramesPerSecond = 25;
constexpr int kPairs = 6;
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

double loadAverage()
{
    double load[1] = {0};
    return ::getloadavg(load, 1) == 1 ? load[0] : -1;
}

// Per second of the window: CPU milliseconds, context switches, migrations.
struct Rates {
    std::vector<double> cpuMillis, switches, migrations;

    void add(const test::ChildCost& cost)
    {
        cpuMillis.push_back(1000 * cost.cpu / cost.seconds);
        switches.push_back(cost.contextSwitches / cost.seconds);
        migrations.push_back(cost.migrations / cost.seconds);
    }

    void report(benchmark::State& state, const std::string& side) const
    {
        state.counters[side + "_cpu_ms_per_s"] = median(cpuMillis);
        state.counters[side + "_switches_per_s"] = median(switches);
        state.counters[side + "_migrations_per_s"] = median(migrations);
    }
};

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
        const double loadBefore = loadAverage();
        Rates ours, theirs;
        std::vector<double> ratios;
        for (int pair = 0; pair < kPairs; ++pair) {
            const auto runClient = [&] { return test::ChildCost::during([&] { return clientSession(url); }, skip, span); };
            const auto runFFmpeg = [&] { return test::ChildCost::during([&] { return ffmpegSession(url); }, skip, span); };
            test::ChildCost client, ffmpeg;
            if (pair % 2 == 0) {
                client = runClient();
                ffmpeg = runFFmpeg();
            } else {
                ffmpeg = runFFmpeg();
                client = runClient();
            }
            if (!client.succeeded || !ffmpeg.succeeded || ffmpeg.cpu <= 0) {
                state.SkipWithError("a session did not stream through the whole window");
                return;
            }
            ours.add(client);
            theirs.add(ffmpeg);
            ratios.push_back(client.cpu / ffmpeg.cpu);
            std::fprintf(stderr,
                         "pair %d: ours %.2f ms/s (%.0f switches/s, %.1f migrations/s), ffmpeg %.2f ms/s (%.0f, %.1f), "
                         "ratio %.3f, load %.1f\n",
                         pair + 1, ours.cpuMillis.back(), ours.switches.back(), ours.migrations.back(),
                         theirs.cpuMillis.back(), theirs.switches.back(), theirs.migrations.back(), ratios.back(),
                         loadAverage());
            state.counters["pair_" + std::to_string(pair + 1) + "_ratio"] = ratios.back();
        }
        state.counters["ratio"] = median(ratios);
        state.counters["ratio_lowest"] = *std::min_element(ratios.begin(), ratios.end());
        state.counters["ratio_highest"] = *std::max_element(ratios.begin(), ratios.end());
        ours.report(state, "client");
        theirs.report(state, "ffmpeg");
        state.counters["load_before"] = loadBefore;
        state.counters["load_after"] = loadAverage();
    }
}

} // namespace

BENCHMARK(BM_RTSPClientBesideFFmpeg)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
