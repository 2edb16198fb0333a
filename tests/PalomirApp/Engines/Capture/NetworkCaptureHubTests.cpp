// The network capture hub with real peers on loopback: the GStreamer RTSP camera, ffmpeg serving
// MJPEG, and NDI senders of the stand-in runtime on this suite's own search list.
#include "Engines/Capture/NetworkCaptureHub.h"
#include "Engines/Program/ProgramSourceAudio.h"
#include "MainLoop.h"
#include "PalomirMediaCore.h"
#include "PixelBuffer/PixelBuffer.h"
#include "TestSupport/CoreApplication.h"
#include "TestSupport/FfmpegMjpegServer.h"
#include "TestSupport/Ffprobe.h"
#include "TestSupport/GStreamerCamera.h"
#include "TestSupport/NDIStandin.h"
#include "TestSupport/TempHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace palomir {
namespace {

using namespace std::chrono_literals;
using test::pumpUntil;

// An NDI sender of the stand-in runtime pacing itself at 25 pictures a second, each followed by
// 40 ms of a stereo tone.
class PacedNDISender {
public:
    PacedNDISender(const std::string& name, std::uint32_t width, std::uint32_t height)
        : sender_(palomirndi_sender_create(name.c_str()))
    {
        thread_ = std::thread([this, width, height] {
            PalomirPixelBuffer* picture = palomirpb_create(width, height, PALOMIR_PIXEL_FORMAT_BGRA);
            std::vector<float> tone(2 * 1920);
            for (std::size_t i = 0; i < 1920; ++i)
                tone[i] = tone[1920 + i] = 0.5f * float(std::sin(double(i) * 0.06));
            auto next = std::chrono::steady_clock::now();
            while (sending_) {
                palomirndi_sender_send_video(sender_, picture);
                palomirndi_sender_send_audio(sender_, tone.data(), 48'000, 2, 1920);
                next += 40ms;
                std::this_thread::sleep_until(next);
            }
            palomirpb_release(picture);
        });
    }
    ~PacedNDISender()
    {
        quiet();
        palomirndi_sender_release(sender_);
    }
    // Stops sending; the source stays listed.
    void quiet()
    {
        sending_ = false;
        if (thread_.joinable())
            thread_.join();
    }

private:
    PalomirNDISender* sender_;
    std::atomic<bool> sending_ {true};
    std::thread thread_;
};

std::vector<std::string> threadNames()
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::getline(comm, names.emplace_back());
    }
    return names;
}

bool threadNamed(const std::string& name)
{
    const auto names = threadNames();
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Threads of the process, less the HTTP feeds' shared timer thread, which the first feed starts
// for the life of the process.
long threadCount()
{
    const auto names = threadNames();
    return std::count_if(names.begin(), names.end(), [](const std::string& name) { return name != "Palomir timers"; });
}

class NetworkCaptureHubTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::coreApplication();
        ASSERT_TRUE(palomirndi_available()) << "stand-in runtime not on the search list";
    }

    static void refuseReceivers(bool refuse)
    {
        auto set = test::ndiStandinFunction<void (*)(bool)>("standin_ndi_refuse_receivers");
        ASSERT_NE(set, nullptr);
        set(refuse);
    }

    test::TempHome home;
    ProgramSourceAudio programAudio;
    NetworkCaptureHub::Options options() { return {&programAudio, {}}; }
};

TEST_F(NetworkCaptureHubTest, ThreeKindsShowPicturesMeterSoundAndRecordOneTakeOnOneClock)
{
    test::GStreamerCamera camera;
    PALOMIR_REQUIRE_GSTREAMER_CAMERA(camera);
    test::FfmpegMjpegServer mjpeg(25, "640x360");
    ASSERT_TRUE(mjpeg.running());
    ASSERT_TRUE(pumpUntil([&] { return mjpeg.listening(); }, 5000ms));
    PacedNDISender ndi("Hub NDI", 1280, 720);

    NetworkCaptureHub hub(options());
    programAudio.setSource(ProgramSourceAudio::SourceKey::channel(2));
    hub.use({{0, NetworkSource::rtsp(camera.openURL("/h264aac"))},
             {1, NetworkSource::http("127.0.0.1", mjpeg.port(), false)},
             {2, NetworkSource::ndi("Hub NDI", std::nullopt)}},
            {});
    ASSERT_TRUE(pumpUntil([&] { return hub.isRunning(0) && hub.isRunning(1) && hub.isRunning(2); }));
    EXPECT_EQ(hub.format(0), "320\u00d7240");
    EXPECT_EQ(hub.format(1), "640\u00d7360");
    EXPECT_EQ(hub.format(2), "1280\u00d7720");
    for (int channel : {0, 1, 2})
        EXPECT_TRUE(hub.frame(channel)) << channel;
    EXPECT_TRUE(threadNamed("ndi ch 2"));
    EXPECT_TRUE(threadNamed("http ch 1"));

    // Sound: NDI and RTSP reach their meters; the NDI channel's reaches the programme lane it owns.
    ASSERT_TRUE(pumpUntil([&] { return hub.hasAudio(0) && hub.hasAudio(2); }));
    EXPECT_FALSE(hub.hasAudio(1));
    ASSERT_TRUE(pumpUntil([&] {
        auto levels = hub.audioLevels(2);
        return levels.size() == 2 && levels[0] > 0.4f;
    }));
    ASSERT_TRUE(pumpUntil([&] {
        auto levels = hub.audioLevels(0);
        return levels.size() == 2 && levels[0] > 0.f;
    }));
    EXPECT_GT(programAudio.queuedBuffers().first, 0u);

    const std::string stamp = "2026-12-13 09-00-00";
    hub.startRecording(home.root().string(), stamp, {{0, "Door"}, {1, "Stage"}}, PALOMIR_CODEC_H264, 0);
    EXPECT_TRUE(hub.isRecording());
    ASSERT_TRUE(pumpUntil([&] { return hub.framesWritten(0) > 20 && hub.framesWritten(1) > 20 && hub.framesWritten(2) > 20; }));
    hub.stopRecording();
    EXPECT_FALSE(hub.isRecording());
    for (const auto& [index, channel] : hub.channels())
        ASSERT_TRUE(channel->writer().waitUntilFinished(10s)) << index;
    EXPECT_TRUE(hub.errors().empty());

    std::vector<double> firstStamps;
    for (const char* name : {"Door", "Stage", "Channel 3"}) {
        const auto file = home.root() / (std::string(name) + " " + stamp + ".mov");
        SCOPED_TRACE(file.string());
        ASSERT_TRUE(std::filesystem::exists(file));
        ASSERT_TRUE(test::Ffprobe::decodesAtItsOwnTimes(file));
        const auto packets = test::Ffprobe::packets(file, "video");
        ASSERT_FALSE(packets.empty());
        firstStamps.push_back(std::stod(packets[0]["pts_time"].get<std::string>()));
    }
    // Every file is stamped from the take's start: each encoded file begins with its source's
    // first picture after it (a frame or so, more on a busy machine); the RTSP file, stored as it
    // came, begins at the camera's next key frame (every 25 pictures, 1 s).
    for (double first : firstStamps)
        EXPECT_GE(first, 0.0);
    EXPECT_LT(firstStamps[1], 0.5);
    EXPECT_LT(firstStamps[2], 0.5);
    EXPECT_LT(firstStamps[0], 1.0 + 0.5);
    const auto door = test::Ffprobe::read(home.root() / ("Door " + stamp + ".mov"));
    EXPECT_FALSE(test::Ffprobe::stream(door, "audio").is_null()) << "RTSP sound reaches the writer";
    const auto ndiFile = test::Ffprobe::read(home.root() / ("Channel 3 " + stamp + ".mov"));
    EXPECT_FALSE(test::Ffprobe::stream(ndiFile, "audio").is_null()) << "NDI sound reaches the writer";
}

TEST_F(NetworkCaptureHubTest, ShutDownEndsEveryReceiveThreadWithinItsBound)
{
    test::GStreamerCamera camera;
    PALOMIR_REQUIRE_GSTREAMER_CAMERA(camera);
    test::FfmpegMjpegServer mjpeg(25);
    ASSERT_TRUE(pumpUntil([&] { return mjpeg.listening(); }, 5000ms));
    PacedNDISender ndi("Shut NDI", 320, 180);
    const long before = threadCount();
    {
        NetworkCaptureHub hub(options());
        hub.use({{0, NetworkSource::rtsp(camera.openURL("/h264aac"))},
                 {1, NetworkSource::http("127.0.0.1", mjpeg.port(), false)},
                 {2, NetworkSource::ndi("Shut NDI", std::nullopt)}},
                {});
        ASSERT_TRUE(pumpUntil([&] { return hub.isRunning(0) && hub.isRunning(1) && hub.isRunning(2); }));
        const auto start = std::chrono::steady_clock::now();
        hub.shutDown();
        EXPECT_LT(std::chrono::steady_clock::now() - start, NetworkCaptureHub::kShutDownLimit);
        EXPECT_TRUE(hub.channels().empty());
        EXPECT_FALSE(threadNamed("ndi ch 2"));
        EXPECT_FALSE(threadNamed("http ch 1"));
    }
    // The hub's own workers went with it: nothing it started is left.
    EXPECT_TRUE(pumpUntil([&] { return threadCount() <= before; }, 5000ms)) << threadCount() << " > " << before;

}

TEST_F(NetworkCaptureHubTest, RefusedNDIReceiverIsReportedAndShowsNoPicture)
{
    refuseReceivers(true);
    NetworkCaptureHub hub(options());
    hub.use({{4, NetworkSource::ndi("Away", std::string("10.0.0.9:5961"))}}, {});
    const bool reported = pumpUntil([&] { return hub.errors().count(4) > 0; }, 5000ms);
    refuseReceivers(false);
    ASSERT_TRUE(reported);
    EXPECT_EQ(hub.errors().at(4), "Could not connect to the NDI source Away.");
    EXPECT_FALSE(hub.isRunning(4));
}

} // namespace
} // namespace palomir
