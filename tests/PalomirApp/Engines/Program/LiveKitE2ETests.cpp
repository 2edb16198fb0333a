#include "Engines/Program/FFmpegLiveKit.h"
#include "Engines/Program/StreamEngine.h"

#include "PixelBuffer/PixelBuffer.h"
#include "Scheduling/QtMainThreadScheduler.h"
#include "System/PalomirDiagnostics.h"
#include "TestSupport/CoreApplication.h"
#include "TestSupport/Ffprobe.h"
#include "TestSupport/ShellCommand.h"
#include "TestSupport/StandardErrorCapture.h"
#include "TestSupport/TempHome.h"
#include "TestSupport/WaitFor.h"

extern "C" {
#include <libavutil/log.h>
}

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace palomir {
namespace {

using namespace std::chrono_literals;
using Kind = StreamEngine::State::Kind;
namespace fs = std::filesystem;

constexpr std::chrono::milliseconds kPatience = 30s;
constexpr auto kLiveFor = 3s;

nlohmann::json liveKitPeer(const fs::path& directory)
{
    std::ifstream file(directory / "peer.json");
    return nlohmann::json::parse(file, nullptr, false);
}

std::string liveKitURL(int port, const std::string& scheme = "rtmp", const std::string& application = "live")
{
    return scheme + "://127.0.0.1:" + std::to_string(port) + "/" + application;
}

// The sockets this process holds open.
int liveKitOpenSockets()
{
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (fs::read_symlink(entry.path(), error).string().starts_with("socket:"))
            ++count;
    }
    return count;
}

// A TCP listener on loopback that never accepts: a connect completes and then nothing answers.
class SilentListener {
public:
    SilentListener() : fd_(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 4);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~SilentListener() { ::close(fd_); }
    int fd() const { return fd_; }
    int port() const { return port_; }

private:
    int fd_;
    int port_ = 0;
};

// A scripted RTMP server: completes the handshake, then answers the client's connect with
// `_error` "NetConnection.Connect.Rejected".
class RefusingRTMPServer {
public:
    static constexpr const char* kDescription = "Refused by the test server";

    RefusingRTMPServer() : thread_([this] { serve(); }) {}
    ~RefusingRTMPServer()
    {
        ::shutdown(listener_.fd(), SHUT_RDWR);
        thread_.join();
    }
    int port() const { return listener_.port(); }

private:
    static bool readExactly(int fd, std::size_t count)
    {
        std::vector<char> bytes(count);
        std::size_t got = 0;
        while (got < count) {
            const ssize_t n = ::read(fd, bytes.data() + got, count - got);
            if (n <= 0)
                return false;
            got += static_cast<std::size_t>(n);
        }
        return true;
    }

    static void amfString(std::vector<std::uint8_t>& out, std::string_view text, bool marker)
    {
        if (marker)
            out.push_back(0x02);
        out.push_back(static_cast<std::uint8_t>(text.size() >> 8));
        out.push_back(static_cast<std::uint8_t>(text.size()));
        out.insert(out.end(), text.begin(), text.end());
    }

    // One AMF0 command message in one chunk (it stays under the 128-byte default chunk size).
    static std::vector<std::uint8_t> refusal()
    {
        std::vector<std::uint8_t> body;
        amfString(body, "_error", true);
        body.insert(body.end(), {0x00, 0x3f, 0xf0, 0, 0, 0, 0, 0, 0}); // transaction 1
        body.push_back(0x05);                                          // null
        body.push_back(0x03);                                          // object
        for (auto [name, value] : {std::pair<std::string_view, std::string_view> {"level", "error"},
                                   {"code", "NetConnection.Connect.Rejected"},
                                   {"description", kDescription}}) {
            amfString(body, name, false);
            amfString(body, value, true);
        }
        body.insert(body.end(), {0x00, 0x00, 0x09});
        std::vector<std::uint8_t> chunk {0x03, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(body.size()), 20, 0, 0, 0, 0};
        chunk.insert(chunk.end(), body.begin(), body.end());
        return chunk;
    }

    void serve()
    {
        const int client = ::accept(listener_.fd(), nullptr, nullptr);
        if (client < 0)
            return;
        std::vector<std::uint8_t> greeting(1 + 1536 * 2, 0);
        greeting[0] = 3;
        if (readExactly(client, 1537) && ::write(client, greeting.data(), greeting.size()) > 0
            && readExactly(client, 1536) && readExactly(client, 12)) {
            const auto answer = refusal();
            if (::write(client, answer.data(), answer.size()) > 0) {
                char drain[4096];
                while (::read(client, drain, sizeof drain) > 0) {
                }
            }
        }
        ::close(client);
    }

    SilentListener listener_;
    std::thread thread_;
};

// A loopback port nothing listens on.
int liveKitClosedPort()
{
    int port = 0;
    {
        SilentListener taken;
        port = taken.port();
    }
    return port;
}

// Programme sound as the audio input delivers it: 10 ms of a 440 Hz tone at 48 kHz every 10 ms,
// stamped with the host time.
class ToneFeeder {
public:
    explicit ToneFeeder(StreamEngine& engine) : engine_(engine), thread_([this] { run(); }) {}
    ~ToneFeeder()
    {
        running_ = false;
        thread_.join();
    }

private:
    void run()
    {
        std::int64_t sample = 0;
        auto next = std::chrono::steady_clock::now();
        while (running_) {
            auto buffer = PCMBuffer::makeFloat(48'000, 2, 480);
            buffer->setFrameLength(480);
            for (std::uint32_t frame = 0; frame < 480; ++frame) {
                const float value = 0.2f * static_cast<float>(std::sin(2 * M_PI * 440 * double(sample + frame) / 48'000));
                buffer->floatChannel(0)[frame] = value;
                buffer->floatChannel(1)[frame] = value;
            }
            timespec now {};
            clock_gettime(CLOCK_MONOTONIC, &now);
            const AudioTime time {std::uint64_t(now.tv_sec) * 1'000'000'000u + std::uint64_t(now.tv_nsec), sample, 48'000};
            engine_.appendAudio(*buffer, time);
            sample += 480;
            next += 10ms;
            std::this_thread::sleep_until(next);
        }
    }

    StreamEngine& engine_;
    std::atomic<bool> running_ {true};
    std::thread thread_;
};

struct Target {
    std::string url;
    std::optional<std::string> key;
};

class LiveKitE2ETest : public ::testing::Test {
protected:
    LiveKitE2ETest() : peer(liveKitPeer(PALOMIR_LIVE_PEER_DIR)) { test::coreApplication(); }

    void SetUp() override { ASSERT_FALSE(peer.is_discarded()) << "the nginx fixture wrote no peer.json"; }

    void makeEngine(FFmpegLiveKit::Options options = {})
    {
        kit = std::make_unique<FFmpegLiveKit>(std::move(options));
        engine = std::make_unique<StreamEngine>(*kit, scheduler, [this](const UUID& id) {
            std::lock_guard guard(keysMutex);
            return keys[id];
        });
        av_log_set_level(AV_LOG_DEBUG);
    }

    std::vector<StreamDestination> destinations(const std::vector<Target>& targets)
    {
        std::vector<StreamDestination> made;
        for (const auto& target : targets) {
            made.emplace_back(UUID::random(), "Service", target.url, true);
            std::lock_guard guard(keysMutex);
            keys[made.back().id] = target.key;
        }
        return made;
    }

    template <typename Predicate>
    bool settle(Predicate done, std::chrono::milliseconds limit = kPatience)
    {
        return test::waitFor(
            [&] {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                return done();
            },
            limit);
    }

    void pass(std::chrono::milliseconds time)
    {
        const auto end = std::chrono::steady_clock::now() + time;
        settle([&] { return std::chrono::steady_clock::now() >= end; }, time + 1s);
    }

    void goLive(const std::vector<StreamDestination>& targets)
    {
        engine->start(targets, [this](std::int64_t) { return picture; });
        ASSERT_TRUE(settle([&] { return engine->state().kind != Kind::connecting; }));
    }

    void stopEngine()
    {
        engine->stop();
        ASSERT_TRUE(settle([&] { return engine->state().kind == Kind::idle; }));
    }

    std::string text(const StreamDestination& destination) const
    {
        auto found = engine->destinationStates().find(destination.id);
        return found == engine->destinationStates().end() ? "(none)" : found->second;
    }

    // The key shows nowhere the operator or a log reader could see it.
    void expectSecret(const test::StandardErrorCapture& standardError, const std::string& key) const
    {
        const std::string seen = standardError.text() + everyText() + diagnostics();
        EXPECT_EQ(seen.find(key), std::string::npos) << key << " leaked into the trace or the states";
    }

    static std::string diagnostics()
    {
        std::ifstream file(PalomirDiagnostics::logFile());
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

    std::string everyText() const
    {
        std::string all = engine->state().message;
        for (const auto& [id, state] : engine->destinationStates())
            all += "\n" + state;
        return all;
    }

    test::TempHome home; // the diagnostics log goes inside
    nlohmann::json peer;
    QtMainThreadScheduler scheduler;
    std::unique_ptr<FFmpegLiveKit> kit;
    std::unique_ptr<StreamEngine> engine;
    std::mutex keysMutex;
    std::map<UUID, std::optional<std::string>> keys;
    PixelBufferRef picture = PixelBuffer::make(1280, 720, PixelBuffer::Format::BGRA);
};

double liveKitSeconds(const nlohmann::json& packet)
{
    return std::stod(packet.at("pts_time").get<std::string>());
}

TEST_F(LiveKitE2ETest, TwoServersReceiveOneEncodeOfH264HighAndAACWhileAKeylessDestinationIsNamed)
{
    test::StandardErrorCapture standardError;
    makeEngine();
    const std::string keyA = "e2eSecretKeyAlpha", keyB = "e2eSecretKeyBravo";
    auto targets = destinations({{liveKitURL(peer["rtmp"]), keyA}, {liveKitURL(peer["second"]), keyB},
                                 {liveKitURL(peer["second"]), std::nullopt}});
    std::optional<ToneFeeder> tone;
    tone.emplace(*engine);
    const auto began = std::chrono::steady_clock::now();
    goLive(targets);
    ASSERT_EQ(engine->state().kind, Kind::live) << everyText();
    EXPECT_EQ(text(targets[0]), StreamEngine::kLive);
    EXPECT_EQ(text(targets[1]), StreamEngine::kLive);
    EXPECT_EQ(text(targets[2]), StreamEngine::kNoStreamKey);
    pass(kLiveFor);
    const std::string states = everyText();
    stopEngine();
    const double live = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    tone.reset();

    for (const auto& file : {fs::path(peer["record"].get<std::string>()) / (keyA + ".flv"),
                             fs::path(peer["secondRecord"].get<std::string>()) / (keyB + ".flv")}) {
        SCOPED_TRACE(file.string());
        ASSERT_TRUE(settle([&] { return !test::Ffprobe::read(file).is_null(); }, 5s));
        const auto report = test::Ffprobe::read(file);
        const auto video = test::Ffprobe::stream(report, "video");
        const auto audio = test::Ffprobe::stream(report, "audio");
        EXPECT_EQ(video.value("codec_name", ""), "h264");
        EXPECT_EQ(video.value("profile", ""), "High");
        EXPECT_EQ(video.value("width", 0), 1920);
        EXPECT_EQ(video.value("height", 0), 1080);
        EXPECT_EQ(audio.value("codec_name", ""), "aac");
        EXPECT_EQ(audio.value("sample_rate", ""), "48000");
        EXPECT_EQ(audio.value("channels", 0), 2);
        const auto videoPackets = test::Ffprobe::packets(file, "video");
        const auto audioPackets = test::Ffprobe::packets(file, "audio");
        ASSERT_GT(videoPackets.size(), 25u);
        ASSERT_GT(audioPackets.size(), 25u);
        const double firstVideo = liveKitSeconds(videoPackets.front());
        const double lastVideo = liveKitSeconds(videoPackets.back());
        const double firstAudio = liveKitSeconds(audioPackets.front());
        const double lastAudio = liveKitSeconds(audioPackets.back());
        EXPECT_NEAR(firstAudio, firstVideo, 0.1);
        EXPECT_NEAR(lastAudio, lastVideo, 0.1);
        const double length = lastVideo - firstVideo;
        EXPECT_NEAR(length, std::chrono::duration<double>(kLiveFor).count(), 0.75) << "live for " << live << " s";
        EXPECT_NEAR(double(videoPackets.size()) / length, 25.0, 2.5);
    }

    for (const auto& key : {keyA, keyB}) {
        expectSecret(standardError, key);
        EXPECT_EQ(states.find(key), std::string::npos);
    }
    EXPECT_NE(standardError.text().find("ffmpeg"), std::string::npos) << "FFmpeg's debug lines reach the trace";
}

struct FailureRow {
    const char* name;
    std::function<std::string(const nlohmann::json& peer)> url;
    std::function<bool(const std::string&)> expected;
};

bool liveKitIs(const std::string& text, std::string_view expected)
{
    return text == expected;
}

TEST_F(LiveKitE2ETest, EachWayOfNotGettingThroughHasItsOwnText)
{
    SilentListener silent;
    RefusingRTMPServer refusing;
    const std::vector<FailureRow> rows {
        {"connect answered with _error", [&](const auto&) { return liveKitURL(refusing.port()); },
         [](const std::string& text) { return liveKitIs(text, "Rejected — check the stream key."); }},
        {"closed port", [](const auto&) { return liveKitURL(liveKitClosedPort()); },
         [](const std::string& text) { return liveKitIs(text, "Could not reach the server. Check the address and the firewall."); }},
        {"listener that never answers", [&](const auto&) { return liveKitURL(silent.port()); },
         [](const std::string& text) { return liveKitIs(text, "Timed out reaching the server."); }},
        // nginx answers a 403 from on_publish by closing the connection, with no RTMP status.
        {"on_publish answers 403", [](const auto& peer) { return liveKitURL(peer["rtmp"], "rtmp", "deny"); },
         [](const std::string& text) { return liveKitIs(text, "Input/output error"); }},
        {"rtmps with the system store only", [](const auto& peer) { return liveKitURL(peer["rtmps"], "rtmps"); },
         [](const std::string& text) {
             return text.starts_with("The server's certificate could not be verified: ") && text.ends_with(".");
         }},
    };
    test::StandardErrorCapture standardError;
    makeEngine({std::chrono::milliseconds(1500), {}});
    const int socketsBefore = liveKitOpenSockets();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string key = std::string("e2eRefusedKey") + std::to_string(&row - rows.data());
        auto targets = destinations({{row.url(peer), key}});
        goLive(targets);
        EXPECT_EQ(engine->state(), StreamEngine::State::failed(StreamEngine::kNoDestinationAccepted));
        EXPECT_TRUE(row.expected(text(targets[0]))) << text(targets[0]);
        std::cout << row.name << ": " << text(targets[0]) << "\n";
        EXPECT_FALSE(fs::exists(fs::path(peer["record"].get<std::string>()) / (key + ".flv")));
        expectSecret(standardError, key);
    }
    EXPECT_TRUE(settle([&] { return liveKitOpenSockets() <= socketsBefore; }, 5s)) << liveKitOpenSockets();
    EXPECT_NE(diagnostics().find("Peer certificate failed verification"), std::string::npos)
        << "FFmpeg's errors reach the diagnostics log";
}

TEST_F(LiveKitE2ETest, RTMPSWithTheTestCertificateAuthorityGoesLive)
{
    test::StandardErrorCapture standardError;
    makeEngine({std::nullopt, peer["ca"].get<std::string>()});
    const std::string key = "e2eSecretKeyTLS";
    auto targets = destinations({{liveKitURL(peer["rtmps"], "rtmps"), key}});
    std::optional<ToneFeeder> tone;
    tone.emplace(*engine);
    goLive(targets);
    ASSERT_EQ(engine->state().kind, Kind::live) << everyText();
    pass(2s);
    stopEngine();
    tone.reset();
    const auto file = fs::path(peer["record"].get<std::string>()) / (key + ".flv");
    ASSERT_TRUE(settle([&] { return !test::Ffprobe::read(file).is_null(); }, 5s));
    EXPECT_GT(test::Ffprobe::packets(file, "video").size(), 25u);
    EXPECT_GT(test::Ffprobe::packets(file, "audio").size(), 25u);
    expectSecret(standardError, key);
}

// An nginx of the test's own, so the test may stop it.
class OwnNginx {
public:
    explicit OwnNginx(const fs::path& directory) : directory_(directory)
    {
        started_ = test::runShell(command("start")).status == 0;
        peer_ = liveKitPeer(directory_);
    }
    ~OwnNginx() { stop(); }
    void stop() { test::runShell(command("stop")); }
    bool started() const { return started_ && !peer_.is_discarded(); }
    const nlohmann::json& peer() const { return peer_; }

private:
    std::string command(const std::string& verb) const
    {
        return std::string("/usr/bin/python3 ") + PALOMIR_LIVE_PEER_SCRIPT + " " + verb + " " + directory_.string();
    }

    fs::path directory_;
    bool started_ = false;
    nlohmann::json peer_;
};

TEST_F(LiveKitE2ETest, AServerGoingAwayDropsItsDestinationThenEveryDestinationAndLeavesNoSocket)
{
    test::StandardErrorCapture standardError;
    makeEngine();
    const int socketsBefore = liveKitOpenSockets();
    std::optional<ToneFeeder> tone;
    tone.emplace(*engine);
    {
        OwnNginx own(fs::path(PALOMIR_LIVE_PEER_DIR).parent_path() / "nginx-live-dropped");
        ASSERT_TRUE(own.started());
        auto targets = destinations({{liveKitURL(own.peer()["rtmp"]), "e2eDroppedKeyA"},
                                     {liveKitURL(peer["second"]), "e2eStayingKeyB"}});
        goLive(targets);
        ASSERT_EQ(engine->state().kind, Kind::live) << everyText();
        pass(1s);
        own.stop();
        EXPECT_TRUE(settle([&] { return text(targets[0]) == StreamEngine::kConnectionDropped; }, 10s)) << everyText();
        EXPECT_EQ(text(targets[1]), StreamEngine::kLive);
        EXPECT_EQ(engine->state().kind, Kind::live);
        stopEngine();
    }
    EXPECT_TRUE(settle([&] { return liveKitOpenSockets() <= socketsBefore; }, 5s)) << liveKitOpenSockets();
    {
        OwnNginx own(fs::path(PALOMIR_LIVE_PEER_DIR).parent_path() / "nginx-live-dropped");
        ASSERT_TRUE(own.started());
        auto targets = destinations({{liveKitURL(own.peer()["rtmp"]), "e2eDroppedKeyC"},
                                     {liveKitURL(own.peer()["second"]), "e2eDroppedKeyD"}});
        goLive(targets);
        ASSERT_EQ(engine->state().kind, Kind::live) << everyText();
        pass(1s);
        own.stop();
        EXPECT_TRUE(settle([&] { return engine->state().kind == Kind::failed; }, 10s)) << everyText();
        EXPECT_EQ(engine->state(), StreamEngine::State::failed(StreamEngine::kEveryConnectionDropped));
    }
    bool shutDown = false;
    engine->shutDown([&] { shutDown = true; });
    EXPECT_TRUE(settle([&] { return shutDown; }));
    tone.reset();
    EXPECT_TRUE(settle([&] { return liveKitOpenSockets() <= socketsBefore; }, 5s)) << liveKitOpenSockets();
    for (const char* key : {"e2eDroppedKeyA", "e2eStayingKeyB", "e2eDroppedKeyC", "e2eDroppedKeyD"})
        expectSecret(standardError, key);
}

} // namespace
} // namespace palomir
