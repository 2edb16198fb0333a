// CPU cost of receiving one 1080p25 H.264 stream at 8 Mbit/s from GStreamer's RTSP server with our
// client (RTP interleaved on TCP), beside `ffmpeg -rtsp_transport tcp|udp -i URL -c copy -f null -`
// on the same stream over each transport (UDP is ffmpeg's cheaper path), and beside a bare reader
// on TCP: the hand-shake, then one blocking recv(2) after another into one buffer, nothing parsed.
// The bare reader is the least any client of this server pays here, the floor: it shows how much
// of a ratio is the kernel's and the machine's rather than the client's. All four are whole
// processes measured alike: each child's CPU (every thread, from the scheduler's nanosecond
// figures) over the same steady-state window, counted from kWarmUp after its start so the start-up
// and the hand-shake stay out. The runs come in rounds, one of each side back to back, the side
// that goes first turning round by round; each round gives its own ratios (ours / ffmpeg's over
// TCP and over UDP, the floor's / each of ffmpeg's, ours / the floor; lower is better), so a change
// of load between rounds moves both sides of a ratio alike. The figures are each ratio's median
// and spread (lowest, highest), each side's median CPU milliseconds, context switches and
// migrations per second of stream, and the load average before and after; every round is printed
// too, the floor beside both of ffmpeg's. We only depacketise, ffmpeg also parses. Our child waits
// on the frame callback, so nothing of the measuring wakes it.
#include "Media/RTSPClient.h"
#include "Support/UniqueFd.h"
#include "TestSupport/ChildCost.h"
#include "TestSupport/NetTestSupport.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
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
constexpr int kRounds = 6;
constexpr int kStartMillis = 20'000;
// A bare reader whose server has gone quiet this long ends, failed, rather than waits on.
constexpr timeval kStallLimit {5, 0};
// The camera's 8 Mbit/s stream, offered over UDP too.
constexpr const char* kMount = "/h264hd8";

// The GStreamer camera of tests/peers; its open server's port, or 0.
struct Peer {
    pid_t pid = -1;
    int input = -1;
    std::uint16_t port = 0;

    Peer()
    {
        // The camera's streams are encoded once into the build tree; later runs reuse them.
        const std::string script = std::string(PALOMIR_SOURCE_DIR) + "/tests/peers/rtsp_camera.py";
        const std::string prepare =
            "/usr/bin/python3 '" + script + "' --media '" PALOMIR_RTSP_PEER_MEDIA "' --prepare --hd";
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

// `transport`: "tcp" or "udp".
int ffmpegSession(const std::string& url, const char* transport)
{
    const auto seconds = std::to_string(kRunLength.count());
    ::execlp("ffmpeg", "ffmpeg", "-v", "error", "-nostdin", "-rtsp_transport", transport, "-i", url.c_str(), "-t",
             seconds.c_str(), "-c", "copy", "-f", "null", "-", static_cast<char*>(nullptr));
    return 127;
}

// The bare reader's hand-shake on the camera's one track, and its reply's head ("" on an error).
std::string request(int fd, const std::string& text)
{
    if (!test::sendAll(fd, text))
        return {};
    // As our client does after each send, so the server's writes are not held 40 ms for an ACK.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
    std::string reply;
    char chunk[4096];
    while (reply.find("\r\n\r\n") == std::string::npos) {
        const auto got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0)
            return {};
        reply.append(chunk, static_cast<std::size_t>(got));
    }
    return reply;
}

int bareReaderSession(std::uint16_t port)
{
    const UniqueFd socket = test::connectTCP(port);
    if (!socket)
        return 1;
    ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &kStallLimit, sizeof kStallLimit);
    const auto mount = "rtsp://127.0.0.1:" + std::to_string(port) + kMount + "/";
    const auto setup = request(socket.get(),
                               "SETUP " + mount
                                   + "stream=0 RTSP/1.0\r\nCSeq: 1\r\n"
                                     "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n");
    std::smatch session;
    if (!std::regex_search(setup, session, std::regex("Session: *([^;\r]+)")))
        return 1;
    const auto play = "PLAY " + mount + " RTSP/1.0\r\nCSeq: 2\r\nSession: " + session[1].str() + "\r\n\r\n";
    if (request(socket.get(), play).empty())
        return 1;
    std::vector<char> buffer(64 * 1024);
    const auto end = std::chrono::steady_clock::now() + kRunLength;
    while (std::chrono::steady_clock::now() < end)
        if (::recv(socket.get(), buffer.data(), buffer.size(), 0) <= 0)
            return 1;
    return 0;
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

// One ratio's values over the rounds, reported as its median and spread.
struct Ratios {
    std::vector<double> values;

    void report(benchmark::State& state, const std::string& name) const
    {
        state.counters[name] = median(values);
        state.counters[name + "_lowest"] = *std::min_element(values.begin(), values.end());
        state.counters[name + "_highest"] = *std::max_element(values.begin(), values.end());
    }
};

void BM_RTSPClientBesideFFmpeg(benchmark::State& state)
{
    Peer peer;
    if (peer.port == 0) {
        state.SkipWithError("the GStreamer RTSP server did not start");
        return;
    }
    const auto url = "rtsp://127.0.0.1:" + std::to_string(peer.port) + kMount;
    const auto skip = std::chrono::duration_cast<std::chrono::milliseconds>(kWarmUp);
    const auto span = std::chrono::duration_cast<std::chrono::milliseconds>(kWindow);
    enum Side { ours, ffmpegTCP, ffmpegUDP, bare, kSides };
    const std::array<std::function<int()>, kSides> sessions {
        [&] { return clientSession(url); }, [&] { return ffmpegSession(url, "tcp"); },
        [&] { return ffmpegSession(url, "udp"); }, [&] { return bareReaderSession(peer.port); }};
    for (auto _ : state) {
        const double loadBefore = loadAverage();
        std::array<Rates, kSides> rates;
        Ratios oursOverTCP, oursOverUDP, bareOverTCP, bareOverUDP, oursOverBare;
        for (int round = 0; round < kRounds; ++round) {
            std::array<test::ChildCost, kSides> costs;
            for (int turn = 0; turn < kSides; ++turn) {
                const int side = (round + turn) % kSides;
                costs[side] = test::ChildCost::during(sessions[side], skip, span);
            }
            if (std::any_of(costs.begin(), costs.end(),
                            [](const test::ChildCost& cost) { return !cost.succeeded || cost.cpu <= 0; })) {
                state.SkipWithError("a session did not stream through the whole window");
                return;
            }
            for (int side = 0; side < kSides; ++side)
                rates[side].add(costs[side]);
            oursOverTCP.values.push_back(costs[ours].cpu / costs[ffmpegTCP].cpu);
            oursOverUDP.values.push_back(costs[ours].cpu / costs[ffmpegUDP].cpu);
            bareOverTCP.values.push_back(costs[bare].cpu / costs[ffmpegTCP].cpu);
            bareOverUDP.values.push_back(costs[bare].cpu / costs[ffmpegUDP].cpu);
            oursOverBare.values.push_back(costs[ours].cpu / costs[bare].cpu);
            auto side = [&](Side s) {
                char text[96];
                std::snprintf(text, sizeof text, "%.2f ms/s (%.0f switches/s, %.1f migrations/s)",
                              rates[s].cpuMillis.back(), rates[s].switches.back(), rates[s].migrations.back());
                return std::string(text);
            };
            std::fprintf(stderr,
                         "round %d: ours %s, ffmpeg over TCP %s, over UDP %s, bare reader %s; ours / ffmpeg %.3f "
                         "(TCP) %.3f (UDP), floor / ffmpeg %.3f (TCP) %.3f (UDP), ours / floor %.2f; load %.1f\n",
                         round + 1, side(ours).c_str(), side(ffmpegTCP).c_str(), side(ffmpegUDP).c_str(),
                         side(bare).c_str(), oursOverTCP.values.back(), oursOverUDP.values.back(),
                         bareOverTCP.values.back(), bareOverUDP.values.back(), oursOverBare.values.back(),
                         loadAverage());
        }
        oursOverTCP.report(state, "ratio_tcp");
        oursOverUDP.report(state, "ratio_udp");
        bareOverTCP.report(state, "floor_ratio_tcp");
        bareOverUDP.report(state, "floor_ratio_udp");
        oursOverBare.report(state, "over_floor");
        rates[ours].report(state, "client");
        rates[ffmpegTCP].report(state, "ffmpeg_tcp");
        rates[ffmpegUDP].report(state, "ffmpeg_udp");
        rates[bare].report(state, "floor");
        state.counters["load_before"] = loadBefore;
        state.counters["load_after"] = loadAverage();
    }
}

} // namespace

BENCHMARK(BM_RTSPClientBesideFFmpeg)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
