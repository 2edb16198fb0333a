#include "Engines/Program/FFmpegLiveKit.h"
#include "Engines/Program/LiveAudioOutput.h"
#include "Engines/Program/StreamEngine.h"
#include "Live/RTMPAddress.h"

#include "Clip/ClipDecoder.h"
#include "PixelBuffer/PixelBuffer.h"
#include "Scheduling/QtMainThreadScheduler.h"
#include "System/PalomirDiagnostics.h"
#include "TestSupport/CoreApplication.h"
#include "TestSupport/Ffprobe.h"
#include "TestSupport/NodeMediaServerPeer.h"
#include "TestSupport/ShellCommand.h"
#include "TestSupport/StandardErrorCapture.h"
#include "TestSupport/TempHome.h"
#include "TestSupport/WaitFor.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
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

std::string liveKitURL(int port, const std::string& scheme = "rtmp", const std::string& application = "live",
                       const std::string& host = "127.0.0.1")
{
    return scheme + "://" + host + ":" + std::to_string(port) + "/" + application;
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
// A receive buffer given in bytes is the accepted connections' too (set before listening).
class SilentListener {
public:
    explicit SilentListener(int receiveBuffer = 0) : fd_(::socket(AF_INET, SOCK_STREAM, 0))
    {
        if (receiveBuffer > 0)
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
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

// A scripted RTMP server for one client. After the handshake it either answers the client's
// connect with `_error` "NetConnection.Connect.Rejected", or accepts the connect, the stream and
// the publish and then stops reading, with a small receive buffer so the client's writes soon
// block, until it is destroyed.
class ScriptedRTMPServer {
public:
    enum class Script { refuseConnect, stallAfterPublish };
    static constexpr const char* kDescription = "Refused by the test server";

    explicit ScriptedRTMPServer(Script script)
        : script_(script), listener_(script == Script::stallAfterPublish ? 4096 : 0), thread_([this] { serve(); })
    {
    }
    ~ScriptedRTMPServer()
    {
        {
            std::lock_guard guard(lock_);
            ending_ = true;
            if (client_ >= 0)
                ::shutdown(client_, SHUT_RDWR);
        }
        wake_.notify_all();
        ::shutdown(listener_.fd(), SHUT_RDWR);
        thread_.join();
    }
    int port() const { return listener_.port(); }
    bool published() const { return published_; }

private:
    using Bytes = std::vector<std::uint8_t>;
    using Field = std::pair<std::string_view, std::string_view>;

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

    static bool writeAll(int fd, const Bytes& bytes)
    {
        return ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }

    static void amfString(Bytes& out, std::string_view text, bool marker)
    {
        if (marker)
            out.push_back(0x02);
        out.push_back(static_cast<std::uint8_t>(text.size() >> 8));
        out.push_back(static_cast<std::uint8_t>(text.size()));
        out.insert(out.end(), text.begin(), text.end());
    }

    static void amfNumber(Bytes& out, double value)
    {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        out.push_back(0x00);
        for (int shift = 56; shift >= 0; shift -= 8)
            out.push_back(static_cast<std::uint8_t>(bits >> shift));
    }

    static void amfObject(Bytes& out, std::initializer_list<Field> fields)
    {
        out.push_back(0x03);
        for (auto [name, value] : fields) {
            amfString(out, name, false);
            amfString(out, value, true);
        }
        out.insert(out.end(), {0x00, 0x00, 0x09});
    }

    // An AMF0 command message on chunk stream 3, cut into chunks of the default 128 bytes.
    static Bytes command(const Bytes& body, std::uint8_t messageStream)
    {
        const auto size = body.size();
        Bytes out {0x03, 0, 0, 0, static_cast<std::uint8_t>(size >> 16), static_cast<std::uint8_t>(size >> 8),
                   static_cast<std::uint8_t>(size), 20, messageStream, 0, 0, 0};
        for (std::size_t at = 0; at < size; at += 128) {
            if (at > 0)
                out.push_back(0xc3);
            out.insert(out.end(), body.begin() + static_cast<std::ptrdiff_t>(at),
                       body.begin() + static_cast<std::ptrdiff_t>(std::min(size, at + 128)));
        }
        return out;
    }

    static Bytes reply(std::string_view name, double transaction, std::initializer_list<Field> fields,
                       std::uint8_t messageStream = 0)
    {
        Bytes body;
        amfString(body, name, true);
        amfNumber(body, transaction);
        body.push_back(0x05); // null
        amfObject(body, fields);
        return command(body, messageStream);
    }

    static Bytes streamCreated(double transaction)
    {
        Bytes body;
        amfString(body, "_result", true);
        amfNumber(body, transaction);
        body.push_back(0x05);
        amfNumber(body, 1);
        return command(body, 0);
    }

    // Reads until the client has sent the command `name`; its transaction number.
    std::optional<double> awaitCommand(int fd, std::string_view name)
    {
        Bytes marker;
        amfString(marker, name, true);
        marker.push_back(0x00);
        for (;;) {
            const auto found = std::search(received_.begin(), received_.end(), marker.begin(), marker.end());
            if (found != received_.end() && received_.end() - found >= std::ptrdiff_t(marker.size() + 8)) {
                std::uint64_t bits = 0;
                for (auto byte = found + std::ptrdiff_t(marker.size()); byte != found + std::ptrdiff_t(marker.size() + 8); ++byte)
                    bits = bits << 8 | *byte;
                received_.erase(received_.begin(), found + std::ptrdiff_t(marker.size() + 8));
                double transaction = 0;
                std::memcpy(&transaction, &bits, sizeof transaction);
                return transaction;
            }
            std::uint8_t bytes[4096];
            const ssize_t n = ::read(fd, bytes, sizeof bytes);
            if (n <= 0)
                return std::nullopt;
            received_.insert(received_.end(), bytes, bytes + n);
        }
    }

    bool handshake(int client)
    {
        Bytes greeting(1 + 1536 * 2, 0);
        greeting[0] = 3;
        return readExactly(client, 1537) && writeAll(client, greeting) && readExactly(client, 1536);
    }

    void refuse(int client)
    {
        if (!readExactly(client, 12)
            || !writeAll(client, reply("_error", 1, {{"level", "error"}, {"code", "NetConnection.Connect.Rejected"},
                                                     {"description", kDescription}})))
            return;
        char drain[4096];
        while (::read(client, drain, sizeof drain) > 0) {
        }
    }

    void acceptThenStall(int client)
    {
        if (!awaitCommand(client, "connect")
            || !writeAll(client, reply("_result", 1, {{"level", "status"}, {"code", "NetConnection.Connect.Success"}})))
            return;
        const auto created = awaitCommand(client, "createStream");
        if (!created || !writeAll(client, streamCreated(*created)) || !awaitCommand(client, "publish")
            || !writeAll(client, reply("onStatus", 0, {{"level", "status"}, {"code", "NetStream.Publish.Start"}}, 1)))
            return;
        published_ = true;
        std::unique_lock guard(lock_);
        wake_.wait(guard, [this] { return ending_; });
    }

    void serve()
    {
        const int client = ::accept(listener_.fd(), nullptr, nullptr);
        if (client < 0)
            return;
        {
            std::lock_guard guard(lock_);
            client_ = client;
            if (ending_)
                ::shutdown(client, SHUT_RDWR);
        }
        if (handshake(client)) {
            if (script_ == Script::refuseConnect)
                refuse(client);
            else
                acceptThenStall(client);
        }
        std::lock_guard guard(lock_);
        client_ = -1;
        ::close(client);
    }

    const Script script_;
    SilentListener listener_;
    Bytes received_;
    std::atomic<bool> published_ {false};
    std::mutex lock_;
    std::condition_variable wake_;
    bool ending_ = false;
    int client_ = -1;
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

std::uint64_t liveKitHostTime()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::uint64_t(now.tv_sec) * 1'000'000'000u + std::uint64_t(now.tv_nsec);
}

// A programme that cuts from a camera to black and back, with a camera that flashes and beeps on
// one schedule: camera from 0 to 4 s, black from 4 to 7 s, camera from 7 to 11 s, then nothing.
// Time 0 is the first picture the stream engine asks for. The camera's picture is grey but for one
// white picture at each whole second; its sound is silent but for a 40 ms 1 kHz beep starting at
// the same whole seconds, handed on as the programme audio sink does: 10 ms buffers stamped with
// their host time, and nothing at all while black is on programme (the sink's gain is 0).
class FlashAndBeepProgramme {
public:
    static constexpr int kFrameRate = 25;
    static constexpr std::int64_t kBlackFrom = 4 * kFrameRate;
    static constexpr std::int64_t kBlackUntil = 7 * kFrameRate;
    static constexpr std::int64_t kEnd = 11 * kFrameRate;
    static constexpr std::uint32_t kWidth = 640;
    static constexpr std::uint32_t kHeight = 360;

    // `firstPictureTakes`: how long the first picture takes to make on the main thread, as a busy
    // machine's first programme frame may.
    explicit FlashAndBeepProgramme(StreamEngine& engine, std::chrono::milliseconds firstPictureTakes = 0ms)
        : grey_(filled(128)), white_(filled(255)), black_(filled(0)), engine_(engine),
          firstPictureTakes_(firstPictureTakes), thread_([this] { run(); })
    {
    }
    ~FlashAndBeepProgramme()
    {
        running_ = false;
        thread_.join();
    }

    // The frame provider: the picture after `periods` more frame periods.
    PixelBufferRef picture(std::int64_t periods)
    {
        index_ += periods;
        if (index_ == 0) {
            origin_ = liveKitHostTime();
            std::this_thread::sleep_for(firstPictureTakes_);
        }
        const std::int64_t index = index_;
        if (index >= kEnd)
            return nullptr;
        if (index >= kBlackFrom && index < kBlackUntil)
            return black_;
        if (index % kFrameRate != 0 || !flashesAt(index / kFrameRate))
            return grey_;
        ++flashesHanded_;
        return white_;
    }

    // White pictures handed on: a pump that fell two periods behind skips a period's picture, and
    // a flash with it.
    int flashesHanded() const { return flashesHanded_; }

    // Whole seconds at which the camera flashes and beeps on programme, away from the cuts.
    static std::vector<std::int64_t> flashes() { return {1, 2, 3, 8, 9, 10}; }
    static bool flashesAt(std::int64_t second)
    {
        const auto all = flashes();
        return std::find(all.begin(), all.end(), second) != all.end();
    }

    // A picture of one grey level.
    static PixelBufferRef filled(std::uint8_t level)
    {
        PixelBufferRef made = PixelBuffer::make(kWidth, kHeight, PixelBuffer::Format::BGRA);
        for (std::uint32_t y = 0; y < kHeight; ++y) {
            std::uint8_t* row = made->row(y);
            for (std::uint32_t x = 0; x < kWidth; ++x) {
                row[x * 4] = row[x * 4 + 1] = row[x * 4 + 2] = level;
                row[x * 4 + 3] = 255;
            }
        }
        return made;
    }

private:
    // Like a device: buffer k sounded at the feed's start + k × 10 ms, whenever the thread gets to
    // hand it on.
    void run()
    {
        constexpr std::uint32_t kFrames = 480;
        constexpr double kSecond = 1e9;
        const std::uint64_t start = liveKitHostTime();
        const auto steadyStart = std::chrono::steady_clock::now();
        for (std::int64_t k = 0; running_; ++k) {
            std::this_thread::sleep_until(steadyStart + k * 10ms);
            const std::uint64_t sounded = start + std::uint64_t(k) * 10'000'000u;
            const std::uint64_t origin = origin_;
            if (origin == 0 || sounded < origin) {
                engine_.appendAudio(silence(kFrames), AudioTime {sounded, k * kFrames, 48'000});
                continue;
            }
            const double at = double(sounded - origin) / kSecond; // of the first sample
            const bool black = at >= double(kBlackFrom) / kFrameRate && at < double(kBlackUntil) / kFrameRate;
            if (black || at + double(kFrames) / 48'000 > double(kEnd) / kFrameRate)
                continue; // the sink hands nothing on
            auto buffer = PCMBuffer::makeFloat(48'000, 2, kFrames);
            buffer->setFrameLength(kFrames);
            for (std::uint32_t frame = 0; frame < kFrames; ++frame) {
                const double t = at + double(frame) / 48'000;
                const double intoSecond = t - std::floor(t);
                const bool beep = flashesAt(std::int64_t(t)) && intoSecond < 0.04;
                const float value = beep ? 0.5f * float(std::sin(2 * M_PI * 1000 * intoSecond)) : 0.0f;
                buffer->floatChannel(0)[frame] = value;
                buffer->floatChannel(1)[frame] = value;
            }
            engine_.appendAudio(*buffer, AudioTime {sounded, k * kFrames, 48'000});
        }
    }

    static const PCMBuffer& silence(std::uint32_t frames)
    {
        static const PCMBufferRef silent = [frames] {
            PCMBufferRef made = PCMBuffer::makeFloat(48'000, 2, frames);
            made->setFrameLength(frames);
            std::fill_n(made->floatChannel(0), frames, 0.0f);
            std::fill_n(made->floatChannel(1), frames, 0.0f);
            return made;
        }();
        return *silent;
    }

    const PixelBufferRef grey_;
    const PixelBufferRef white_;
    const PixelBufferRef black_;
    StreamEngine& engine_;
    const std::chrono::milliseconds firstPictureTakes_;
    std::int64_t index_ = -1;
    int flashesHanded_ = 0;
    std::atomic<std::uint64_t> origin_ {0};
    std::atomic<bool> running_ {true};
    std::thread thread_;
};

// What a recording holds, decoded: when each white picture and each beep begins, and where the
// pictures and the sound end, in the file's own time.
struct FlashAndBeepRecording {
    std::vector<double> flashes;
    std::vector<double> beeps;
    double picturesEnd = 0;
    double soundEnd = 0;

    explicit FlashAndBeepRecording(const fs::path& file)
    {
        ClipDecoder pictures;
        if (pictures.open(file.string(), AVMEDIA_TYPE_VIDEO, 1) == 0)
            readPictures(pictures);
        ClipDecoder sound;
        if (sound.open(file.string(), AVMEDIA_TYPE_AUDIO, 1) == 0)
            readSound(sound);
    }

private:
    static double meanLuma(const AVFrame& frame)
    {
        double sum = 0;
        int count = 0;
        for (int y = 0; y < frame.height; y += 8) {
            for (int x = 0; x < frame.width; x += 8, ++count)
                sum += frame.data[0][std::ptrdiff_t(y) * frame.linesize[0] + x];
        }
        return count > 0 ? sum / count : 0;
    }

    void readPictures(ClipDecoder& decoder)
    {
        bool white = false;
        while (const AVFrame* frame = decoder.next()) {
            const double at = decoder.seconds(*frame).value_or(0);
            const bool nowWhite = meanLuma(*frame) > 200;
            if (nowWhite && !white)
                flashes.push_back(at);
            white = nowWhite;
            picturesEnd = std::max(picturesEnd, at + 1.0 / FlashAndBeepProgramme::kFrameRate);
        }
    }

    void readSound(ClipDecoder& decoder)
    {
        double lastLoud = -1;
        while (const AVFrame* frame = decoder.next()) {
            const double at = decoder.seconds(*frame).value_or(0);
            const auto* left = reinterpret_cast<const float*>(frame->extended_data[0]);
            for (int i = 0; i < frame->nb_samples; ++i) {
                if (std::fabs(left[i]) < 0.1f)
                    continue;
                const double t = at + double(i) / frame->sample_rate;
                if (lastLoud < 0 || t - lastLoud > 0.2)
                    beeps.push_back(t);
                lastLoud = t;
            }
            soundEnd = std::max(soundEnd, at + double(frame->nb_samples) / frame->sample_rate);
        }
    }
};

double liveKitSeconds(const nlohmann::json& packet, const char* field = "pts_time")
{
    return std::stod(packet.at(field).get<std::string>());
}

// Whether the machine has room to encode 1080p in real time: over the last minute, fewer tasks
// wanted a processor than half the processors there are.
bool liveKitMachineKeepsUp()
{
    double load = 0;
    std::ifstream("/proc/loadavg") >> load;
    return load < 0.5 * double(sysconf(_SC_NPROCESSORS_ONLN));
}

struct Target {
    std::string url;
    std::optional<std::string> key;
};

// A mixer output that hands each block straight on to one stream, on the appending thread.
class LiveKitDirectOutput final : public LiveKit::MixerOutput {
public:
    explicit LiveKitDirectOutput(std::shared_ptr<LiveKit::Stream> stream) : stream_(std::move(stream)) {}
    void mixedAudio(ConstPCMBufferRef buffer, AudioTime time) override { stream_->appendAudio(std::move(buffer), time); }

private:
    std::shared_ptr<LiveKit::Stream> stream_;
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
        picturesHanded = 0;
        periodsPassed = 0;
        engine->start(targets, [this](std::int64_t periods, StreamEngine::FrameMade made) {
            ++picturesHanded;
            periodsPassed += periods;
            made(picture);
        });
        ASSERT_TRUE(settle([&] { return engine->state().kind != Kind::connecting; }));
    }

    void stopEngine()
    {
        engine->stop();
        ASSERT_TRUE(settle([&] { return engine->state().kind == Kind::idle; }));
    }

    // Calls a kit operation and waits on the main loop for its completion: none or its error.
    std::optional<std::string> awaitKit(const std::function<void(LiveKit::Completion)>& call)
    {
        auto result = std::make_shared<std::optional<std::optional<std::string>>>();
        call([result](std::optional<std::string> error) { *result = std::move(error); });
        if (!settle([&] { return result->has_value(); }))
            return "no answer";
        return **result;
    }

    // Where a test's node-media-server keeps its recordings (one test runs at a time).
    static fs::path nodeMediaServerFolder() { return fs::path(PALOMIR_LIVE_PEER_DIR).parent_path() / "node-media-server"; }

    // Every picture the kit took in the latest go-live is in the recording, on the 25 fps grid of
    // the pump's time stamps. A machine too busy to encode 1080p in real time makes the kit's
    // encoder drop pictures (counted) rather than fall behind; one that keeps up must drop none,
    // and then the recording runs at 25 pictures a second.
    void expectEveryPictureTaken(const nlohmann::json& videoPackets) const
    {
        ASSERT_GE(videoPackets.size(), 2u);
        const auto dropped = static_cast<std::int64_t>(kit->droppedPictures());
        const auto recorded = static_cast<std::int64_t>(videoPackets.size());
        EXPECT_EQ(recorded + dropped, picturesHanded)
            << recorded << " recorded, " << dropped << " dropped; " << periodsPassed << " frame periods";
        double first = liveKitSeconds(videoPackets.front());
        for (const auto& packet : videoPackets)
            first = std::min(first, liveKitSeconds(packet));
        int offGrid = 0;
        for (const auto& packet : videoPackets) {
            const double frames = (liveKitSeconds(packet) - first) * 25;
            offGrid += std::abs(frames - std::round(frames)) > 0.03 ? 1 : 0;
        }
        EXPECT_EQ(offGrid, 0) << "pictures off the 40 ms grid";
        if (liveKitMachineKeepsUp()) {
            EXPECT_EQ(dropped, 0) << "the encoder fell behind on a machine with room to spare";
        }
        // A main thread that comes late (a sanitizer build slows it whatever the load) hands one
        // picture for the periods it missed, which leaves a gap on the grid: the rate then
        // measures the machine, as it does after a drop.
        const bool pumpKeptUp = picturesHanded == periodsPassed;
        if (dropped == 0 && pumpKeptUp) {
            const double length = liveKitSeconds(videoPackets.back()) - liveKitSeconds(videoPackets.front());
            EXPECT_NEAR(double(recorded) / length, 25.0, 2.5) << periodsPassed << " frame periods";
        }
    }

    // One go-live of the flash-and-beep programme to the test's nginx under `key`: each flash that
    // went out lands on its beep, and the pictures and the sound end where the programme does.
    void flashesLandOnBeeps(const std::string& key, std::chrono::milliseconds firstPictureTakes)
    {
        makeEngine();
        engine->settings.width = int(FlashAndBeepProgramme::kWidth);
        engine->settings.height = int(FlashAndBeepProgramme::kHeight);
        auto targets = destinations({{liveKitURL(peer["rtmp"]), key}});
        std::optional<FlashAndBeepProgramme> programme;
        programme.emplace(*engine, firstPictureTakes);
        engine->start(targets, [&](std::int64_t periods, StreamEngine::FrameMade made) { made(programme->picture(periods)); });
        ASSERT_TRUE(settle([&] { return engine->state().kind != Kind::connecting; }));
        ASSERT_EQ(engine->state().kind, Kind::live) << everyText();
        pass(std::chrono::milliseconds(FlashAndBeepProgramme::kEnd * 1000 / FlashAndBeepProgramme::kFrameRate + 500));
        stopEngine();
        const int flashesHanded = programme->flashesHanded();
        programme.reset();

        const auto file = fs::path(peer["record"].get<std::string>()) / (key + ".flv");
        ASSERT_TRUE(settle([&] { return !test::Ffprobe::read(file).is_null(); }, 5s));
        const FlashAndBeepRecording received(file);
        const auto seconds = FlashAndBeepProgramme::flashes();
        std::string beeps;
        for (const double beep : received.beeps)
            beeps += " " + std::to_string(beep);
        ASSERT_EQ(received.beeps.size(), seconds.size()) << "beeps at" << beeps;
        if (kit->droppedPictures() == 0) {
            EXPECT_EQ(int(received.flashes.size()), flashesHanded);
        }
        ASSERT_FALSE(received.flashes.empty());
        // Each flash that went out lands on its beep.
        std::size_t lastBeep = 0;
        for (const double flash : received.flashes) {
            std::size_t nearest = 0;
            for (std::size_t i = 1; i < received.beeps.size(); ++i) {
                if (std::fabs(received.beeps[i] - flash) < std::fabs(received.beeps[nearest] - flash))
                    nearest = i;
            }
            std::cout << "flash at " << flash << " s, beep at " << received.beeps[nearest]
                      << " s: " << std::lround((received.beeps[nearest] - flash) * 1000) << " ms\n";
            EXPECT_NEAR(received.beeps[nearest], flash, 0.040) << "flash at " << flash << " s";
            lastBeep = nearest;
        }
        // The programme ends 11 s after its start on the pictures' time line (the last flash that went
        // out tells where that lies). Its last picture may be missing (a late pump skips a period), so
        // the pictures end there or a frame before; the sound ends there within the one AAC block that
        // a last short block is padded to.
        const double end = received.flashes.back() - double(seconds[lastBeep])
                           + double(FlashAndBeepProgramme::kEnd) / FlashAndBeepProgramme::kFrameRate;
        const double block = 1024.0 / 48'000;
        const double frame = 1.0 / FlashAndBeepProgramme::kFrameRate;
        std::cout << "programme ends at " << end << " s; pictures end at " << received.picturesEnd << " s, sound at "
                  << received.soundEnd << " s\n";
        EXPECT_NEAR(received.picturesEnd, end - frame / 2, frame / 2 + 0.002);
        EXPECT_NEAR(received.soundEnd, end, block + 0.002);
    }

    std::string text(const StreamDestination& destination) const
    {
        auto found = engine->destinationStates().find(destination.id);
        return found == engine->destinationStates().end() ? "(none)" : found->second;
    }

    struct KitDestination {
        std::shared_ptr<LiveKit::Connection> connection;
        std::shared_ptr<LiveKit::Stream> stream;
        std::shared_ptr<LiveAudioOutput> sound;
        // The first step's error when the destination did not go live.
        std::optional<std::string> failure;
    };

    // How a destination's sound reaches its stream: through an output of the engine's kind (a
    // thread of its own), or straight on the thread that appends to the mixer.
    enum class SoundPath { engineOutput, direct };

    // One destination on the test's nginx at 25 pictures a second, set up on the kit in the
    // engine's order; no stream when a step failed.
    KitDestination publishOnKit(FFmpegLiveKit& liveKit, LiveKit::Mixer& mixer, const std::string& key, int width,
                                int height, std::int32_t keyFrameIntervalSeconds, SoundPath path)
    {
        KitDestination made {liveKit.makeConnection({}), nullptr, nullptr};
        auto stream = liveKit.makeStream(made.connection);
        LiveKit::VideoSettings video;
        video.width = width;
        video.height = height;
        video.bitRate = 6'000'000;
        video.keyFrameIntervalSeconds = keyFrameIntervalSeconds;
        video.expectedFrameRate = 25;
        auto sound = path == SoundPath::engineOutput ? std::make_shared<LiveAudioOutput>(stream, [] {}) : nullptr;
        std::shared_ptr<LiveKit::MixerOutput> output = sound;
        if (!sound)
            output = std::make_shared<LiveKitDirectOutput>(stream);
        const std::vector<std::function<void(LiveKit::Completion)>> steps {
            [&](auto done) { stream->setVideoSettings(video, done); },
            [&](auto done) { stream->setAudioSettings({128'000}, done); },
            [&](auto done) { made.connection->connect(liveKitURL(peer["rtmp"]), done); },
            [&](auto done) { stream->publish(key, done); },
            [&](auto done) { mixer.addOutput(output, done); },
        };
        for (const auto& step : steps) {
            if ((made.failure = awaitKit(step)))
                break;
        }
        if (!made.failure) {
            made.stream = std::move(stream);
            made.sound = std::move(sound);
        }
        return made;
    }

    // Sound packets, in the order received, whose times rise by one AAC block (whole milliseconds)
    // with no gap and no overlap.
    static void expectSoundWithoutGap(const nlohmann::json& audioPackets)
    {
        ASSERT_GE(audioPackets.size(), 2u);
        const double block = 1024.0 / 48'000;
        int uneven = 0;
        std::string first;
        for (std::size_t at = 1; at < audioPackets.size(); ++at) {
            const double step = liveKitSeconds(audioPackets[at]) - liveKitSeconds(audioPackets[at - 1]);
            if (std::fabs(step - block) <= 0.0015)
                continue;
            if (uneven++ == 0)
                first = "packet " + std::to_string(at) + " of " + std::to_string(audioPackets.size()) + " at "
                        + std::to_string(liveKitSeconds(audioPackets[at])) + " s, " + std::to_string(step * 1000)
                        + " ms after the one before";
        }
        EXPECT_EQ(uneven, 0) << "sound packets that do not follow one another; the first: " << first;
    }

    // The key shows nowhere the operator or a log reader could see it.
    void expectSecret(const test::StandardErrorCapture& standardError, const std::string& key) const
    {
        const std::string seen = standardError.text() + everyText() + diagnostics();
        EXPECT_EQ(seen.find(key), std::string::npos) << key << " leaked into the trace or the states";
    }

    static std::string diagnostics()
    {
        PalomirDiagnostics::flush();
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
    // Counted by the frame provider in the latest go-live.
    std::int64_t picturesHanded = 0;
    std::int64_t periodsPassed = 0;
};

TEST_F(LiveKitE2ETest, TwoServersReceiveOneEncodeOfH264HighAndAACWhileAKeylessDestinationIsNamed)
{
    test::StandardErrorCapture standardError;
    test::NodeMediaServerPeer nodeMediaServer(PALOMIR_NODE_MEDIA_SERVER_DIR, nodeMediaServerFolder());
    ASSERT_NE(nodeMediaServer.port(), 0) << nodeMediaServer.transcript();
    makeEngine();
    const std::string keyA = "e2eSecretKeyAlpha", keyB = "e2eSecretKeyBravo";
    auto targets = destinations({{liveKitURL(peer["rtmp"]), keyA}, {liveKitURL(nodeMediaServer.port()), keyB},
                                 {liveKitURL(nodeMediaServer.port(), "rtmp", "other"), std::nullopt}});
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

    ASSERT_TRUE(settle([&] { return !nodeMediaServer.recording(keyB).empty(); }, 5s)) << nodeMediaServer.transcript();
    std::vector<double> soundLengths;
    std::vector<std::size_t> soundPackets;
    for (const auto& file : {fs::path(peer["record"].get<std::string>()) / (keyA + ".flv"), nodeMediaServer.recording(keyB)}) {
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
        // The sound lasts to the last picture, give or take an AAC block: the blocks the encoder
        // still held at the stop were sent (without them it ends some 35 ms short).
        double lastPicture = 0;
        for (const auto& packet : videoPackets)
            lastPicture = std::max(lastPicture, liveKitSeconds(packet));
        const double block = 1024.0 / 48'000;
        EXPECT_GT(lastAudio + block, lastPicture - block);
        const double length = lastVideo - firstVideo;
        EXPECT_NEAR(length, std::chrono::duration<double>(kLiveFor).count(), 0.75) << "live for " << live << " s";
        expectEveryPictureTaken(videoPackets);
        expectSoundWithoutGap(audioPackets);
        soundLengths.push_back(lastAudio - firstAudio);
        soundPackets.push_back(audioPackets.size());
    }
    // One encode fed both: each received every block it made, and the sound of both ends together.
    ASSERT_EQ(soundPackets.size(), 2u);
    EXPECT_NEAR(soundLengths[0], soundLengths[1], 0.002);
    const auto encoded = static_cast<double>(kit->encodedSoundBlocks());
    std::cout << "sound blocks encoded " << encoded << ", packets received " << soundPackets[0] << " and "
              << soundPackets[1] << "\n";
    for (const std::size_t packets : soundPackets)
        EXPECT_NEAR(double(packets), encoded, 2) << "a packet for each block encoded, each block encoded once";

    for (const auto& key : {keyA, keyB}) {
        expectSecret(standardError, key);
        EXPECT_EQ(states.find(key), std::string::npos);
    }
    EXPECT_NE(standardError.text().find("ffmpeg"), std::string::npos) << "FFmpeg's debug lines reach the trace";
}

// The programme sound pauses while black is on programme; what follows keeps its time, so the
// server receives sound that ends with the pictures and beeps that land on their flashes. So it
// does when the first picture took a second to make: the sound is timed from the pump's start,
// which every picture carries.
TEST_F(LiveKitE2ETest, SoundKeepsItsTimeAcrossAPauseInProgrammeSound)
{
    struct Case {
        const char* name;
        std::chrono::milliseconds firstPictureTakes;
    };
    for (const Case& c : {Case {"pictures on time", 0ms}, Case {"the first picture takes a second", 1000ms}}) {
        SCOPED_TRACE(c.name);
        flashesLandOnBeeps(std::string("e2eFlashAndBeepKey") + (c.firstPictureTakes > 0ms ? "Late" : ""),
                           c.firstPictureTakes);
    }
}

// The first picture of a busy frame loop may come back a second after it was asked for, and the
// sound heard meanwhile may reach the mixer before the picture after it: that sound lands beside
// the picture of its time, not as far ahead of it as the first picture was late. Here a beep
// sounds with the picture asked for after the late one, which is handed only once the beep was
// mixed and encoded.
TEST_F(LiveKitE2ETest, SoundMixedBeforeThePictureAfterALateFirstOneLandsBesideIt)
{
    constexpr std::uint32_t kFrames = 480; // 10 ms
    constexpr int kBuffers = 20;
    makeEngine();
    engine->settings.width = int(FlashAndBeepProgramme::kWidth);
    engine->settings.height = int(FlashAndBeepProgramme::kHeight);
    const std::string key = "e2eLateFirstPictureKey";
    auto targets = destinations({{liveKitURL(peer["rtmp"]), key}});
    const PixelBufferRef grey = FlashAndBeepProgramme::filled(128);
    const PixelBufferRef white = FlashAndBeepProgramme::filled(255);
    std::uint64_t pumpStart = 0;
    std::int64_t index = -1;
    std::vector<std::pair<std::int64_t, StreamEngine::FrameMade>> asked;
    engine->start(targets, [&](std::int64_t periods, StreamEngine::FrameMade made) {
        if (index < 0)
            pumpStart = liveKitHostTime();
        index += periods;
        asked.emplace_back(index, std::move(made));
    });
    ASSERT_TRUE(settle([&] { return engine->state().kind != Kind::connecting; }));
    ASSERT_EQ(engine->state().kind, Kind::live) << everyText();
    ASSERT_EQ(asked.size(), 1u);
    pass(1s);
    std::exchange(asked, {}).front().second(grey);
    ASSERT_TRUE(settle([&] { return !asked.empty(); }));

    // 200 ms of sound from the second picture's time on, a 40 ms beep first.
    const std::int64_t second = asked.front().first;
    const auto period = std::uint64_t(1e9 / engine->settings.frameRate);
    const std::uint64_t secondAt = pumpStart + std::uint64_t(second) * period;
    for (int k = 0; k < kBuffers; ++k) {
        auto buffer = PCMBuffer::makeFloat(48'000, 2, kFrames);
        buffer->setFrameLength(kFrames);
        for (std::uint32_t frame = 0; frame < kFrames; ++frame) {
            const double t = double(k * kFrames + frame) / 48'000;
            const float value = t < 0.04 ? 0.5f * float(std::sin(2 * M_PI * 1000 * t)) : 0.0f;
            buffer->floatChannel(0)[frame] = buffer->floatChannel(1)[frame] = value;
        }
        engine->appendAudio(*buffer, AudioTime {secondAt + std::uint64_t(k) * 10'000'000u, k * kFrames, 48'000});
    }
    ASSERT_TRUE(settle([&] {
        return engine->audioQueueStats().counts().consumed == std::uint64_t(kBuffers)
               && kit->encodedSoundBlocks() >= kBuffers * kFrames / 1024;
    })) << kit->encodedSoundBlocks() << " blocks encoded";
    std::exchange(asked, {}).front().second(white);
    // Two more seconds of grey pictures, handed as they are asked for.
    const auto end = std::chrono::steady_clock::now() + 2s;
    settle([&] {
        for (auto& picture : std::exchange(asked, {}))
            picture.second(grey);
        return std::chrono::steady_clock::now() >= end;
    });
    stopEngine();

    const auto file = fs::path(peer["record"].get<std::string>()) / (key + ".flv");
    ASSERT_TRUE(settle([&] { return !test::Ffprobe::read(file).is_null(); }, 5s));
    const FlashAndBeepRecording received(file);
    std::string beeps;
    for (const double beep : received.beeps)
        beeps += " " + std::to_string(beep);
    ASSERT_EQ(received.flashes.size(), 1u);
    ASSERT_EQ(received.beeps.size(), 1u) << "beeps at" << beeps;
    EXPECT_NEAR(received.beeps.front(), received.flashes.front(), 0.040)
        << "picture " << second << " at " << received.flashes.front() << " s";
}

// The kit driven as the engine drives one destination, with a known amount of sound that leaves
// 700 samples after the last whole 1024-sample block, closed in the engine's order.
TEST_F(LiveKitE2ETest, TheRecordedSoundEndsWithTheLastSampleAppended)
{
    constexpr int kPictures = 25;
    constexpr std::int64_t kSamples = 46 * 1024 + 700;
    FFmpegLiveKit liveKit;
    auto mixer = liveKit.makeMixer();
    const std::string key = "e2eSoundEndKey";
    const auto destination = publishOnKit(liveKit, *mixer, key, 1920, 1080, 2, SoundPath::direct);
    ASSERT_TRUE(destination.stream) << "the destination did not go live: " << destination.failure.value_or("");
    const auto& stream = destination.stream;
    const auto& connection = destination.connection;
    ASSERT_EQ(awaitKit([&](auto done) { mixer->start(done); }), std::nullopt);

    // The first picture goes first, so the sound, which carries no host time, starts at its time
    // zero and the pictures (each of which fills silence 250 ms behind its own time) stay within it.
    stream->appendVideo({picture, 0, 1000, 25'000}, [](auto) {});
    std::thread([&] {
        for (std::int64_t sample = 0; sample < kSamples; sample += 480) {
            const auto frames = static_cast<std::uint32_t>(std::min<std::int64_t>(480, kSamples - sample));
            auto buffer = PCMBuffer::makeFloat(48'000, 2, frames);
            buffer->setFrameLength(frames);
            std::fill_n(buffer->floatChannel(0), frames, 0.1f);
            std::fill_n(buffer->floatChannel(1), frames, -0.1f);
            mixer->appendAudio(buffer, AudioTime {0, sample, 48'000}, 0);
        }
    }).join();
    pass(40ms);
    for (int index = 1; index < kPictures; ++index) {
        stream->appendVideo({picture, index * 1000, 1000, 25'000}, [](auto) {});
        pass(40ms);
    }
    EXPECT_EQ(awaitKit([&](auto done) { stream->close(done); }), std::nullopt);
    EXPECT_EQ(awaitKit([&](auto done) { connection->close(done); }), std::nullopt);
    EXPECT_EQ(awaitKit([&](auto done) { mixer->stop(done); }), std::nullopt);

    const auto file = fs::path(peer["record"].get<std::string>()) / (key + ".flv");
    ASSERT_TRUE(settle([&] { return !test::Ffprobe::read(file).is_null(); }, 5s));
    const auto videoPackets = test::Ffprobe::packets(file, "video");
    const auto audioPackets = test::Ffprobe::packets(file, "audio");
    ASSERT_FALSE(videoPackets.empty());
    ASSERT_FALSE(audioPackets.empty());
    // The first picture is time 0 for sound and pictures alike.
    double origin = liveKitSeconds(videoPackets.front());
    for (const auto& packet : videoPackets)
        origin = std::min(origin, liveKitSeconds(packet));
    // Each AAC packet carries 1024 samples; the encoder leads with one packet of priming, so the
    // last packet starts at most a block before the last sample and ends at or after it. Time
    // stamps are whole milliseconds.
    const double block = 1024.0 / 48'000;
    const double soundEnd = liveKitSeconds(audioPackets.back()) + block - origin;
    const double lastSample = double(kSamples) / 48'000;
    EXPECT_GE(soundEnd, lastSample - 0.002) << "the sound ends early";
    EXPECT_LT(soundEnd, lastSample + block + 0.002) << "the sound runs on past the last sample";
}

// A destination that joins a go-live under way takes the shared sound from the next packet on, on
// the go-live's time line, while the one live all along goes on without a gap; both end together,
// with the last samples, and every block is encoded once for both. Each hands its sound on through
// an output of the engine's kind, so both outputs' threads hand on every block.
TEST_F(LiveKitE2ETest, ADestinationJoiningLateTakesTheSharedSoundFromTheNextPacketWhileTheOtherGoesOn)
{
    constexpr int kPicturesEach = 50; // 2 s alone, then 2 s together
    constexpr std::uint32_t kSamplesPerPicture = 1920;
    constexpr std::uint32_t kTail = 700; // after the last picture's sound, less than a block
    FFmpegLiveKit liveKit;
    auto mixer = liveKit.makeMixer();
    const std::string allAlongKey = "e2eAllAlongKey", lateKey = "e2eJoiningLateKey";
    std::vector<KitDestination> live;
    live.push_back(publishOnKit(liveKit, *mixer, allAlongKey, 640, 360, 1, SoundPath::engineOutput));
    ASSERT_TRUE(live.back().stream) << "the first destination did not go live: " << live.back().failure.value_or("");
    ASSERT_EQ(awaitKit([&](auto done) { mixer->start(done); }), std::nullopt);
    std::int64_t index = 0;
    const auto sound = [&](std::uint32_t frames) {
        auto buffer = PCMBuffer::makeFloat(48'000, 2, frames);
        buffer->setFrameLength(frames);
        for (std::uint32_t frame = 0; frame < frames; ++frame)
            buffer->floatChannel(0)[frame] = buffer->floatChannel(1)[frame] =
                0.2f * float(std::sin(2 * M_PI * 440 * double(frame) / 48'000));
        mixer->appendAudio(buffer, AudioTime {0, index * kSamplesPerPicture, 48'000}, 0);
    };
    const auto liveFor = [&](int pictures) {
        for (int n = 0; n < pictures; ++n, ++index) {
            for (const auto& destination : live)
                destination.stream->appendVideo({picture, index * 1000, 1000, 25'000}, [](auto) {});
            sound(kSamplesPerPicture);
            pass(40ms);
        }
    };
    liveFor(kPicturesEach);
    live.push_back(publishOnKit(liveKit, *mixer, lateKey, 640, 360, 1, SoundPath::engineOutput));
    ASSERT_TRUE(live.back().stream) << "the late destination did not go live: " << live.back().failure.value_or("");
    liveFor(kPicturesEach);
    sound(kTail);
    ASSERT_TRUE(settle([&] { return liveKit.encodedSoundBlocks() >= std::uint64_t(index * kSamplesPerPicture / 1024); }));
    for (auto& destination : live) {
        destination.sound->finish();
        EXPECT_EQ(awaitKit([&](auto done) { destination.stream->close(done); }), std::nullopt);
        EXPECT_EQ(awaitKit([&](auto done) { destination.connection->close(done); }), std::nullopt);
    }
    EXPECT_EQ(awaitKit([&](auto done) { mixer->stop(done); }), std::nullopt);

    // Each file on its own time line (the muxer may shift one to keep its first time stamps
    // positive): its pictures start at a key frame, the late one's at the first picture after it
    // joined; its sound starts at most the encoder's look-ahead (two blocks) and the mixer's
    // unfinished block before them, and ends with the last sample, a block at most after it.
    const double block = 1024.0 / 48'000;
    const double tail = double(kTail) / 48'000;
    for (const auto& key : {allAlongKey, lateKey}) {
        SCOPED_TRACE(key);
        const auto file = fs::path(peer["record"].get<std::string>()) / (key + ".flv");
        ASSERT_TRUE(settle([&] { return !test::Ffprobe::read(file).is_null(); }, 5s));
        EXPECT_TRUE(test::Ffprobe::decodes(file));
        const auto videoPackets = test::Ffprobe::packets(file, "video");
        const auto audioPackets = test::Ffprobe::packets(file, "audio");
        ASSERT_FALSE(videoPackets.empty());
        EXPECT_NE(videoPackets.front().value("flags", "").find('K'), std::string::npos) << "not started on a key frame";
        expectSoundWithoutGap(audioPackets);
        double firstPicture = liveKitSeconds(videoPackets.front());
        double lastPicture = firstPicture;
        for (const auto& packet : videoPackets) {
            firstPicture = std::min(firstPicture, liveKitSeconds(packet));
            lastPicture = std::max(lastPicture, liveKitSeconds(packet));
        }
        const double firstSound = liveKitSeconds(audioPackets.front());
        const double soundEnd = liveKitSeconds(audioPackets.back()) + block;
        const double picturesEnd = lastPicture + 0.04;
        EXPECT_GE(firstPicture - firstSound, -0.002);
        EXPECT_LT(firstPicture - firstSound, 3 * block + 0.002);
        EXPECT_GE(soundEnd - picturesEnd, tail - 0.002);
        EXPECT_LT(soundEnd - picturesEnd, tail + block + 0.002);
        // Every picture handed to it since it joined (a key frame falls on the join: one a second).
        const auto handed = std::size_t(key == lateKey ? kPicturesEach : 2 * kPicturesEach);
        EXPECT_LE(videoPackets.size(), handed);
        EXPECT_GE(videoPackets.size() + liveKit.droppedPictures(), handed);
        if (key == allAlongKey) {
            const double packets = double(audioPackets.size());
            EXPECT_NEAR(packets, double(liveKit.encodedSoundBlocks()), 2) << "each block encoded once for both";
        }
    }
}

struct FailureRow {
    const char* name;
    std::function<std::string(const nlohmann::json& peer)> url;
    std::function<bool(const std::string&)> expected;
    // The server says nothing: only the connect time-out ends the attempt.
    bool lastsTheConnectTimeOut = false;
};

bool liveKitIs(const std::string& text, std::string_view expected)
{
    return text == expected;
}

TEST_F(LiveKitE2ETest, EachWayOfNotGettingThroughHasItsOwnText)
{
    SilentListener silent;
    ScriptedRTMPServer refusing(ScriptedRTMPServer::Script::refuseConnect);
    const std::vector<FailureRow> rows {
        {"connect answered with _error", [&](const auto&) { return liveKitURL(refusing.port()); },
         [](const std::string& text) { return liveKitIs(text, "Rejected — check the stream key."); }},
        {"closed port", [](const auto&) { return liveKitURL(liveKitClosedPort()); },
         [](const std::string& text) { return liveKitIs(text, "Could not reach the server. Check the address and the firewall."); }},
        {"listener that never answers the handshake", [&](const auto&) { return liveKitURL(silent.port()); },
         [](const std::string& text) { return liveKitIs(text, "Timed out reaching the server."); }, true},
        // nginx answers a 403 from on_publish by closing the connection, with no RTMP status.
        {"on_publish answers 403", [](const auto& peer) { return liveKitURL(peer["rtmp"], "rtmp", "deny"); },
         [](const std::string& text) { return liveKitIs(text, "Rejected — check the stream key."); }},
        {"rtmps with the system store only", [](const auto& peer) { return liveKitURL(peer["rtmps"], "rtmps"); },
         [](const std::string& text) {
             return text.starts_with("The server's certificate could not be verified: ") && text.ends_with(".");
         }},
    };
    test::StandardErrorCapture standardError;
    // Longer than the request time-out (3 s), which must not cut the handshake short.
    constexpr auto kConnectTimeOut = 4s;
    makeEngine({kConnectTimeOut, {}});
    const int socketsBefore = liveKitOpenSockets();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string key = std::string("e2eRefusedKey") + std::to_string(&row - rows.data());
        auto targets = destinations({{row.url(peer), key}});
        const auto began = std::chrono::steady_clock::now();
        goLive(targets);
        if (row.lastsTheConnectTimeOut) {
            EXPECT_GE(std::chrono::steady_clock::now() - began, kConnectTimeOut - 100ms);
        }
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

// Runs the test inside a folder of its own, so a file written to the working folder shows.
class LiveKitWorkingFolder {
public:
    explicit LiveKitWorkingFolder(const fs::path& folder) : previous_(fs::current_path())
    {
        fs::create_directories(folder);
        fs::current_path(folder);
    }
    ~LiveKitWorkingFolder() { fs::current_path(previous_); }

private:
    fs::path previous_;
};

bool liveKitHasPendingConnection(const SilentListener& listener)
{
    pollfd ready {listener.fd(), POLLIN, 0};
    return ::poll(&ready, 1, 0) > 0;
}

// Only rtmp and rtmps addresses that name a server and a valid port are opened; every other
// address is refused with its sentence before anything connects, and the good ones go live beside.
TEST_F(LiveKitE2ETest, OnlyRTMPAddressesNamingAServerAreOpenedAndNothingIsWritten)
{
    const fs::path folder = home.root() / "working";
    LiveKitWorkingFolder working(folder);
    SilentListener silent;
    const std::string rtmp = std::to_string(peer["rtmp"].get<int>());
    const std::string fileTarget = (home.root() / "overwritten.flv").string();
    struct AddressRow {
        std::string url;
        std::string_view expected;
    };
    const std::vector<AddressRow> rows {
        {"garbage", RTMPAddress::kNotRTMP},
        {"file://" + fileTarget, RTMPAddress::kNotRTMP},
        {fileTarget, RTMPAddress::kNotRTMP},
        {"tcp://127.0.0.1:" + std::to_string(silent.port()), RTMPAddress::kNotRTMP},
        {"http://127.0.0.1:" + std::to_string(peer["http"].get<int>()) + "/live", RTMPAddress::kNotRTMP},
        {"rtmp://:" + rtmp + "/live", RTMPAddress::kNoHost},
        {"rtmp:///live", RTMPAddress::kNoHost},
        {"rtmp://[]:" + rtmp + "/live", RTMPAddress::kNoHost},
        {"rtmp://127.0.0.1:0/live", RTMPAddress::kBadPort},
        {"rtmp://127.0.0.1:65536/live", RTMPAddress::kBadPort},
        {"rtmp://127.0.0.1:/live", RTMPAddress::kBadPort},
        {"rtmp://127.0.0.1:+80/live", RTMPAddress::kBadPort},
        {"rtmp://user:pw@127.0.0.1:" + rtmp + "/live", RTMPAddress::kSignIn},
        {liveKitURL(silent.port()) + "/" + std::string(RTMPAddress::kMaxLength, 'a'), RTMPAddress::kTooLong},
        {"RTMP://127.0.0.1:" + rtmp + "/live", StreamEngine::kLive},
        {"RtMpS://localhost:" + std::to_string(peer["rtmps"].get<int>()) + "/live", StreamEngine::kLive},
    };
    test::StandardErrorCapture standardError;
    makeEngine({std::nullopt, peer["ca"].get<std::string>()});
    std::vector<Target> targets;
    for (const auto& row : rows)
        targets.push_back({row.url, "e2eAddressKey" + std::to_string(targets.size())});
    auto made = destinations(targets);
    goLive(made);
    ASSERT_EQ(engine->state().kind, Kind::live) << everyText();
    for (std::size_t index = 0; index < rows.size(); ++index)
        EXPECT_EQ(text(made[index]), rows[index].expected) << rows[index].url.substr(0, 80);
    EXPECT_FALSE(liveKitHasPendingConnection(silent)) << "a refused address was connected to";
    stopEngine();
    EXPECT_TRUE(fs::is_empty(folder)) << "something was written to the working folder";
    EXPECT_FALSE(fs::exists(fileTarget));
    for (const auto& target : targets)
        expectSecret(standardError, *target.key);
}

// A go-live is stopped while one destination is published and the next one's connect hangs (a
// server that never answers the handshake). The stop lets go of both at once, so going live again
// with the same key is not refused by a server that still holds the first publication, and is
// live long before the hung connect would have given up; that connect's end changes nothing.
TEST_F(LiveKitE2ETest, AStopLetsGoOfAHungConnectSoTheNextGoLiveIsLiveAtOnce)
{
    constexpr auto kConnectTimeOut = 8s;
    constexpr auto kAtOnce = 4s;
    SilentListener silent;
    test::StandardErrorCapture standardError;
    makeEngine({kConnectTimeOut});
    const int socketsBefore = liveKitOpenSockets();
    const std::string key = "e2eAgainAfterHungKey";
    const auto began = std::chrono::steady_clock::now();
    auto first = destinations({{liveKitURL(peer["rtmp"]), key}, {liveKitURL(silent.port()), "e2eHungKey"}});
    engine->start(first, [this](std::int64_t, StreamEngine::FrameMade made) { made(picture); });
    ASSERT_TRUE(settle([&] { return text(first[0]) == StreamEngine::kLive && liveKitHasPendingConnection(silent); },
                       kAtOnce));
    stopEngine();
    EXPECT_TRUE(settle([&] { return liveKitOpenSockets() <= socketsBefore; }, kAtOnce))
        << "the hung connection is still open";

    const auto again = std::chrono::steady_clock::now();
    auto second = destinations({{liveKitURL(peer["rtmp"]), key}});
    goLive(second);
    ASSERT_EQ(engine->state().kind, Kind::live) << everyText();
    const auto tookToGoLive = std::chrono::steady_clock::now() - again;
    EXPECT_LT(tookToGoLive, kAtOnce);
    std::cout << "live again after " << std::chrono::duration_cast<std::chrono::milliseconds>(tookToGoLive).count()
              << " ms\n";
    pass(std::chrono::duration_cast<std::chrono::milliseconds>(began + kConnectTimeOut + 1s - std::chrono::steady_clock::now()));
    EXPECT_EQ(engine->state().kind, Kind::live);
    EXPECT_EQ(engine->destinationStates().size(), 1u) << everyText();
    EXPECT_EQ(text(second[0]), StreamEngine::kLive);
    stopEngine();
    for (const char* secret : {key.c_str(), "e2eHungKey"})
        expectSecret(standardError, secret);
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
    EXPECT_GT(picturesHanded, 25);
    expectEveryPictureTaken(test::Ffprobe::packets(file, "video"));
    EXPECT_GT(test::Ffprobe::packets(file, "audio").size(), 25u);
    expectSecret(standardError, key);
}

TEST_F(LiveKitE2ETest, AServerThatStopsReadingIsDroppedInTimeWhileTheOtherGoesOnWithoutAGap)
{
    test::StandardErrorCapture standardError;
    test::NodeMediaServerPeer nodeMediaServer(PALOMIR_NODE_MEDIA_SERVER_DIR, nodeMediaServerFolder());
    ASSERT_NE(nodeMediaServer.port(), 0) << nodeMediaServer.transcript();
    makeEngine({std::nullopt, {}, 16 * 1024});
    const int socketsBefore = liveKitOpenSockets();
    std::optional<ToneFeeder> tone;
    tone.emplace(*engine);
    std::optional<ScriptedRTMPServer> stalling(std::in_place, ScriptedRTMPServer::Script::stallAfterPublish);
    const std::string stalledKey = "e2eStalledKey", steadyKey = "e2eSteadyKey";
    auto targets = destinations({{liveKitURL(stalling->port()), stalledKey}, {liveKitURL(nodeMediaServer.port()), steadyKey}});
    goLive(targets);
    ASSERT_EQ(engine->state().kind, Kind::live) << everyText();
    EXPECT_TRUE(stalling->published());
    // The buffers fill within a second, a write then fails after the request time-out (3 s) and the
    // engine's next look (every 2 s) sees it.
    EXPECT_TRUE(settle([&] { return text(targets[0]) == StreamEngine::kConnectionDropped; }, 10s)) << everyText();
    EXPECT_EQ(text(targets[1]), StreamEngine::kLive);
    pass(1s);
    const auto stopping = std::chrono::steady_clock::now();
    stopEngine();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 2s) << "closing waited on the stalled server";
    EXPECT_TRUE(settle([&] { return liveKitOpenSockets() <= socketsBefore + 2; }, 5s)) << liveKitOpenSockets();
    stalling.reset();
    tone.reset();
    EXPECT_TRUE(settle([&] { return liveKitOpenSockets() <= socketsBefore; }, 5s)) << liveKitOpenSockets();

    ASSERT_TRUE(settle([&] { return !nodeMediaServer.recording(steadyKey).empty(); }, 5s)) << nodeMediaServer.transcript();
    const auto file = nodeMediaServer.recording(steadyKey);
    ASSERT_TRUE(settle([&] { return !test::Ffprobe::read(file).is_null(); }, 5s));
    const auto videoPackets = test::Ffprobe::packets(file, "video");
    ASSERT_GT(videoPackets.size(), 25u);
    expectEveryPictureTaken(videoPackets);
    double widest = 0;
    for (std::size_t at = 1; at < videoPackets.size(); ++at)
        widest = std::max(widest, liveKitSeconds(videoPackets[at], "dts_time") - liveKitSeconds(videoPackets[at - 1], "dts_time"));
    // Held up by the stalled destination, it would miss the pictures of a whole request time-out.
    EXPECT_LT(widest, 0.5) << "the steady destination's pictures have a gap";
    expectSoundWithoutGap(test::Ffprobe::packets(file, "audio"));
    for (const auto& key : {stalledKey, steadyKey})
        expectSecret(standardError, key);
}

// The certificate names both 127.0.0.1 and localhost, so a destination given by name is resolved
// and, over TLS, the name is what is checked.
TEST_F(LiveKitE2ETest, ADestinationNamedByHostNameGoesLiveInTheClearAndOverTLS)
{
    test::StandardErrorCapture standardError;
    makeEngine({std::nullopt, peer["ca"].get<std::string>()});
    std::optional<ToneFeeder> tone;
    tone.emplace(*engine);
    const std::vector<std::pair<std::string, std::string>> rows {
        {liveKitURL(peer["rtmp"], "rtmp", "live", "localhost"), "e2eHostNameKey"},
        {liveKitURL(peer["rtmps"], "rtmps", "live", "localhost"), "e2eHostNameKeyTLS"},
    };
    for (const auto& [url, key] : rows) {
        SCOPED_TRACE(url);
        auto targets = destinations({{url, key}});
        goLive(targets);
        ASSERT_EQ(engine->state().kind, Kind::live) << everyText();
        pass(2s);
        stopEngine();
        const auto file = fs::path(peer["record"].get<std::string>()) / (key + ".flv");
        ASSERT_TRUE(settle([&] { return !test::Ffprobe::read(file).is_null(); }, 5s));
        EXPECT_GT(picturesHanded, 25);
        expectEveryPictureTaken(test::Ffprobe::packets(file, "video"));
        expectSecret(standardError, key);
    }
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
    // On the same ports, after a stop.
    bool restart() { return test::runShell(command("restart")).status == 0; }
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

// An engine torn down before its stop has run never stops the mixer; a stream, its sound output
// and the mixer must still not hold one another alive.
TEST_F(LiveKitE2ETest, AStreamItsSoundOutputAndTheMixerAreFreedWithoutAStop)
{
    std::weak_ptr<LiveKit::Stream> stream;
    std::weak_ptr<LiveKit::Mixer> mixer;
    {
        FFmpegLiveKit kit;
        auto madeMixer = kit.makeMixer();
        auto madeStream = kit.makeStream(kit.makeConnection({}));
        madeMixer->addOutput(std::make_shared<LiveAudioOutput>(madeStream, [] {}), [](std::optional<std::string>) {});
        stream = madeStream;
        mixer = madeMixer;
    }
    EXPECT_TRUE(stream.expired());
    EXPECT_TRUE(mixer.expired());
}

TEST_F(LiveKitE2ETest, AServerGoingAwayDropsItsDestinationThenEveryDestinationAndLeavesNoSocket)
{
    test::StandardErrorCapture standardError;
    test::NodeMediaServerPeer nodeMediaServer(PALOMIR_NODE_MEDIA_SERVER_DIR, nodeMediaServerFolder());
    ASSERT_NE(nodeMediaServer.port(), 0) << nodeMediaServer.transcript();
    makeEngine();
    const int socketsBefore = liveKitOpenSockets();
    std::optional<ToneFeeder> tone;
    tone.emplace(*engine);
    {
        OwnNginx own(fs::path(PALOMIR_LIVE_PEER_DIR).parent_path() / "nginx-live-dropped");
        ASSERT_TRUE(own.started());
        auto targets = destinations({{liveKitURL(own.peer()["rtmp"]), "e2eDroppedKeyA"},
                                     {liveKitURL(nodeMediaServer.port()), "e2eStayingKeyB"}});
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
                                     {liveKitURL(own.peer()["rtmp"]), "e2eDroppedKeyD"}});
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

// A destination whose server goes away and comes back on the same port is published to again by
// the kit, from a key frame and with time stamps that go on, and shows "Live" again; the other
// destination goes on all the while.
TEST_F(LiveKitE2ETest, ADroppedDestinationComesBackLiveWhileTheOtherNeverStops)
{
    test::StandardErrorCapture standardError;
    test::NodeMediaServerPeer nodeMediaServer(PALOMIR_NODE_MEDIA_SERVER_DIR, nodeMediaServerFolder());
    ASSERT_NE(nodeMediaServer.port(), 0) << nodeMediaServer.transcript();
    makeEngine();
    std::optional<ToneFeeder> tone;
    tone.emplace(*engine);
    OwnNginx own(fs::path(PALOMIR_LIVE_PEER_DIR).parent_path() / "nginx-live-restarted");
    ASSERT_TRUE(own.started());
    const std::string returningKey = "e2eReturningKey", steadyKey = "e2eSteadyAllAlongKey";
    auto targets = destinations({{liveKitURL(own.peer()["rtmp"]), returningKey}, {liveKitURL(nodeMediaServer.port()), steadyKey}});
    goLive(targets);
    ASSERT_EQ(engine->state().kind, Kind::live) << everyText();
    bool steadyStayedLive = true;
    const auto steadyIsLive = [&] {
        steadyStayedLive = steadyStayedLive && text(targets[1]) == StreamEngine::kLive;
        return true;
    };
    // The server is stopped and started off the main thread, which must go on pumping pictures.
    const auto offMainThread = [&](const std::function<bool()>& work) {
        auto done = std::async(std::launch::async, work);
        settle([&] { return steadyIsLive() && done.wait_for(0s) == std::future_status::ready; });
        return done.get();
    };
    pass(3s);
    offMainThread([&] { own.stop(); return true; });
    EXPECT_TRUE(settle([&] { return steadyIsLive() && text(targets[0]) == StreamEngine::kConnectionDropped; }, 10s))
        << everyText();
    const auto recording = fs::path(own.peer()["record"].get<std::string>()) / (returningKey + ".flv");
    ASSERT_TRUE(offMainThread([&] { return own.restart(); }));
    const auto restarted = std::chrono::steady_clock::now();
    // An attempt every 2 s and the watch's look every 2 s.
    EXPECT_TRUE(settle([&] { return steadyIsLive() && text(targets[0]) == StreamEngine::kLive; }, 10s)) << everyText();
    const auto back = std::chrono::steady_clock::now();
    EXPECT_LT(back - restarted, 5s);
    std::cout << "\"Live\" again " << std::chrono::duration<double>(back - restarted).count() << " s after the restart\n";
    settle([&] { return !steadyIsLive() || std::chrono::steady_clock::now() - back > 4s; }, 5s);
    EXPECT_EQ(engine->state().kind, Kind::live);
    EXPECT_EQ(text(targets[0]), StreamEngine::kLive);
    stopEngine();
    tone.reset();
    EXPECT_TRUE(steadyStayedLive) << "the steady destination left \"Live\"";

    // nginx records the second publication afresh, from its first frame: it starts on a key frame,
    // decodes, keeps the pictures on the pump's 40 ms grid without a jump, and its sound starts
    // with its pictures (time stamps that started over for either would part them).
    ASSERT_TRUE(settle([&] { return !test::Ffprobe::read(recording).is_null(); }, 5s));
    EXPECT_TRUE(test::Ffprobe::decodes(recording));
    const auto after = test::Ffprobe::packets(recording, "video");
    const auto afterSound = test::Ffprobe::packets(recording, "audio");
    ASSERT_GT(after.size(), 50u);
    ASSERT_GT(afterSound.size(), 50u);
    EXPECT_NE(after.front().value("flags", "").find('K'), std::string::npos) << "not resumed on a key frame";
    double widestResumed = 0;
    int offGrid = 0;
    for (std::size_t at = 1; at < after.size(); ++at) {
        const double step = liveKitSeconds(after[at], "dts_time") - liveKitSeconds(after[at - 1], "dts_time");
        widestResumed = std::max(widestResumed, step);
        offGrid += std::abs(step * 25 - std::round(step * 25)) > 0.03 ? 1 : 0;
    }
    EXPECT_LT(widestResumed, 0.5) << "the resumed pictures jump";
    EXPECT_EQ(offGrid, 0) << "resumed pictures off the 40 ms grid";
    EXPECT_NEAR(liveKitSeconds(afterSound.front()), liveKitSeconds(after.front()), 0.2);
    EXPECT_NEAR(liveKitSeconds(afterSound.back()), liveKitSeconds(after.back()), 0.2);
    expectEveryPictureTaken(test::Ffprobe::packets(nodeMediaServer.recording(steadyKey), "video"));
    double widest = 0;
    const auto steady = test::Ffprobe::packets(nodeMediaServer.recording(steadyKey), "video");
    for (std::size_t at = 1; at < steady.size(); ++at)
        widest = std::max(widest, liveKitSeconds(steady[at], "dts_time") - liveKitSeconds(steady[at - 1], "dts_time"));
    EXPECT_LT(widest, 0.5) << "the steady destination's pictures have a gap";
    expectSoundWithoutGap(test::Ffprobe::packets(nodeMediaServer.recording(steadyKey), "audio"));
    for (const auto& key : {returningKey, steadyKey})
        expectSecret(standardError, key);
}

void liveKitWithoutEventLoop()
{
    test::TempHome home;
    FFmpegLiveKit kit;
    QtMainThreadScheduler scheduler;
    StreamEngine engine(kit, scheduler, [](const UUID&) { return std::optional<std::string>("e2eNoLoopKey"); });
    engine.start({StreamDestination(UUID::random(), "Service", "rtmp://127.0.0.1:1/live", true)},
                 [](std::int64_t, StreamEngine::FrameMade made) { made(nullptr); });
    std::vector<std::optional<std::string>> answers;
    auto answer = [&](std::optional<std::string> error) { answers.push_back(std::move(error)); };
    auto mixer = kit.makeMixer();
    auto connection = kit.makeConnection({});
    mixer->setAudioSettings({}, answer);
    connection->connect("rtmp://127.0.0.1:1/live", answer);
    kit.makeStream(connection)->publish("e2eNoLoopKey", answer);
    PalomirDiagnostics::flush();
    std::ifstream file(PalomirDiagnostics::logFile());
    const std::string log(std::istreambuf_iterator<char>(file), {});
    const bool refused = engine.state() == StreamEngine::State::failed(StreamEngine::kNoEventLoop)
        && answers == std::vector<std::optional<std::string>>(3, std::string(FFmpegLiveKit::kNoEventLoop))
        && log.find("stream-engine-refused no-event-loop") != std::string::npos
        && log.find("live-kit-refused no-event-loop") != std::string::npos;
    std::fprintf(stderr, "state: %s; answers: %zu\n", engine.state().message.c_str(), answers.size());
    std::_Exit(refused ? 0 : 1);
}

// What FFmpeg says reaches the diagnostics log; a line it says at every retry of an outage is
// folded into its first time and the count of its repeats.
TEST(LiveKitLog, ALineFFmpegSaysAgainAndAgainIsFolded)
{
    test::TempHome home;
    FFmpegLiveKit kit;
    const std::string refused = "Connection to tcp://127.0.0.1:1 failed: Connection refused";
    for (int i = 0; i < 31; ++i)
        av_log(nullptr, AV_LOG_ERROR, "%s\n", refused.c_str());
    PalomirDiagnostics::append("destination-back");
    PalomirDiagnostics::flush();
    std::ifstream file(PalomirDiagnostics::logFile());
    std::vector<std::string> texts;
    for (std::string line; std::getline(file, line);)
        texts.push_back(line.substr(line.find(' ') + 1));
    EXPECT_EQ(texts, (std::vector<std::string> {refused, "… repeated 30 times", "destination-back"}));
}

// Without a QCoreApplication no completion could come back: the engine and the kit say so at once
// (and log it) instead of leaving a go-live to the watchdog. The child process makes none.
TEST(LiveKitWithoutEventLoop, TheEngineAndTheKitRefuseAtOnceAndSaySo)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(liveKitWithoutEventLoop(), ::testing::ExitedWithCode(0), "");
}

// Runs the child's event loop until `done` or the limit.
bool liveKitRunEventsUntil(const std::function<bool()>& done, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// A go-live still connecting when the application quits, as main does it: the engine shut down,
// then the kit and the application ended. Ends the process: 0 when the shut-down ended and no
// destination's thread was left to end itself once the application had gone.
[[noreturn]] void liveKitQuitWhileAGoLiveConnects()
{
    test::TempHome home;
    static int argc = 1;
    static char name[] = "live-kit-quit";
    static char* argv[] = {name, nullptr};
    auto* application = new QCoreApplication(argc, argv);
    SilentListener silent;
    auto kit = std::make_unique<FFmpegLiveKit>(FFmpegLiveKit::Options {std::chrono::milliseconds(8000)});
    QtMainThreadScheduler scheduler;
    auto engine = std::make_unique<StreamEngine>(
        *kit, scheduler, [](const UUID&) { return std::optional<std::string>("e2eQuitKey"); });
    engine->start({StreamDestination(UUID::random(), "Service", liveKitURL(silent.port()), true)},
                  [](std::int64_t, StreamEngine::FrameMade made) { made(nullptr); });
    if (!liveKitRunEventsUntil([&] { return liveKitHasPendingConnection(silent); }, 10s))
        std::_Exit(2);
    bool shutDown = false;
    engine->shutDown([&] { shutDown = true; });
    if (!liveKitRunEventsUntil([&] { return shutDown; }, 10s))
        std::_Exit(3);
    engine.reset();
    kit.reset();
    delete application;
    // Long enough for the abandoned publish to give up and complete.
    std::this_thread::sleep_for(1s);
    std::_Exit(0);
}

// Quitting ends every destination's thread from the main thread: a completion that came back
// after the application had gone would have held a connection's last reference on that
// connection's own thread, which then joined itself.
TEST(LiveKitQuit, QuittingWhileAGoLiveConnectsEndsEveryDestinationFromOutsideItsThread)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(liveKitQuitWhileAGoLiveConnects(), ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace palomir
