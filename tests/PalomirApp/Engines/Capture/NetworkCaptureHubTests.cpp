// The network capture hub with real peers on loopback: the GStreamer RTSP camera, ffmpeg serving
// MJPEG, and NDI senders of the stand-in runtime on this suite's own search list.
#include "Engines/Capture/NetworkCaptureHub.h"
#include "Engines/Program/ProgramSourceAudio.h"
#include "PalomirMediaCore.h"
#include "PixelBuffer/PixelBuffer.h"
#include "System/PalomirDiagnostics.h"
#include "TestSupport/App/MainThreadStallMonitor.h"
#include "TestSupport/CoreApplication.h"
#include "TestSupport/FfmpegMjpegServer.h"
#include "TestSupport/HeldBlockingPool.h"
#include "TestSupport/Ffprobe.h"
#include "TestSupport/GStreamerCamera.h"
#include "TestSupport/LateRelease.h"
#include "TestSupport/LoopbackHTTPServer.h"
#include "TestSupport/MainLoop.h"
#include "TestSupport/MediaCore/PacedNDISender.h"
#include "TestSupport/ModelFiles.h"
#include "TestSupport/NDIStandin.h"
#include "TestSupport/NetTestSupport.h"
#include "TestSupport/TempHome.h"
#include "TestSupport/ThreadCount.h"
#include "TestSupport/ThreadHold.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>
#include <vector>

namespace palomir {
namespace {

using namespace std::chrono_literals;
using test::PacedNDISender;
using test::pumpUntil;
using test::runEventsUntil;

// One picture of the peers' 25 a second.
constexpr double kFrame = 0.040;

// Looks at the threads alive at this moment, so a false answer right after a shut-down means that
// the thread has already ended.
bool threadNamed(const std::string& name)
{
    return test::threadsNamed(name) > 0;
}

// Threads of the process, less the HTTP feeds' shared timer thread, which the first feed starts
// for the life of the process.
long threadCount()
{
    // Without the subtraction, a test that starts the process's first HTTP feed would count that
    // lasting thread as one the hub left behind.
    return static_cast<long>(test::threadCount()) - test::threadsNamed("Palomir timers");
}

class NetworkCaptureHubTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Qt needs an application object before queued calls and timers can be run by the pumping
        // helpers.
        test::coreApplication();
        ASSERT_TRUE(palomirndi_available()) << "stand-in runtime not on the search list";
    }

    static void refuseReceivers(bool refuse)
    {
        auto set = test::ndiStandinFunction<void (*)(bool)>("standin_ndi_refuse_receivers");
        ASSERT_NE(set, nullptr);
        set(refuse);
    }

    // Fixture members outlive the hubs, which are locals of the test bodies. The folder and the
    // programme audio are therefore still there while a hub is being destroyed.
    test::TempHome home;
    ProgramSourceAudio programAudio;
    // Hands the hub a pointer to this test's own programme audio, not the process-wide one, so
    // queued sound cannot leak from test to test.
    NetworkCaptureHub::Options options() { return {&programAudio, {}}; }
};

TEST_F(NetworkCaptureHubTest, ThreeKindsShowPicturesMeterSoundAndRecordOneTakeOnOneClock)
{
    test::GStreamerCamera camera;
    PALOMIR_REQUIRE_GSTREAMER_CAMERA(camera);
    test::FfmpegMjpegServer mjpeg(25, "640x360");
    ASSERT_TRUE(mjpeg.running());
    ASSERT_TRUE(mjpeg.waitUntilListening());
    PacedNDISender ndi("Hub NDI", 1280, 720);

    NetworkCaptureHub hub(options());
    // Channel 2 is put on the programme before its source opens, so its sound has a lane to go to
    // as soon as it arrives.
    programAudio.setSource(ProgramSourceAudio::SourceKey::channel(2));
    hub.use({{0, NetworkSource::rtsp(camera.openURL("/h264aac"))},
             {1, NetworkSource::http("127.0.0.1", mjpeg.port(), false)},
             {2, NetworkSource::ndi("Hub NDI", std::nullopt)}},
            {});
    // A channel's format and picture are read only once all three are running; before that there
    // may be nothing to read.
    ASSERT_TRUE(pumpUntil([&] { return hub.isRunning(0) && hub.isRunning(1) && hub.isRunning(2); }));
    EXPECT_EQ(hub.format(0), "320\u00d7240");
    EXPECT_EQ(hub.format(1), "640\u00d7360");
    EXPECT_EQ(hub.format(2), "1280\u00d7720");
    for (int channel : {0, 1, 2})
        EXPECT_TRUE(hub.frame(channel)) << channel;
    // Thread names carry the channel index counted from zero, while file names and the log count
    // from one.
    EXPECT_TRUE(threadNamed("ndi ch 2"));
    EXPECT_TRUE(threadNamed("http ch 1"));

    // Sound: NDI and RTSP reach their meters; the NDI channel's reaches the programme lane it owns.
    ASSERT_TRUE(pumpUntil([&] { return hub.hasAudio(0) && hub.hasAudio(2); }));
    // The MJPEG feed carries pictures only, so its channel must not claim sound.
    EXPECT_FALSE(hub.hasAudio(1));
    ASSERT_TRUE(pumpUntil([&] {
        auto levels = hub.audioLevels(2);
        return levels.size() == 2 && levels[0] > 0.4f;
    }));
    ASSERT_TRUE(pumpUntil([&] {
        auto levels = hub.audioLevels(0);
        return levels.size() == 2 && levels[0] > 0.f;
    }));
    // The meter hears a buffer just before the lane takes it.
    EXPECT_TRUE(pumpUntil([&] { return programAudio.queuedBuffers().first > 0u; }));

    const std::string stamp = "2026-12-13 09-00-00";
    // Channel 2 is left out of the names on purpose: its file takes the fallback name "Channel 3",
    // the index plus one.
    hub.startRecording(home.root().string(), stamp, {{0, "Door"}, {1, "Stage"}}, PALOMIR_CODEC_H264, 0);
    EXPECT_TRUE(hub.isRecording());
    // More than 20 pictures at 25 a second is about 0.8 s of material in each file.
    ASSERT_TRUE(pumpUntil([&] { return hub.framesWritten(0) > 20 && hub.framesWritten(1) > 20 && hub.framesWritten(2) > 20; }))
        << hub.framesWritten(0) << " " << hub.framesWritten(1) << " " << hub.framesWritten(2);
    // Stopping clears the recording state at once, but the files are completed afterwards. The
    // wait on each writer below has to come before ffprobe opens them.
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
        // ffprobe reports times as text, hence the conversion. The order of the list is Door,
        // Stage, Channel 3, so firstStamps[0] is the RTSP camera's.
        firstStamps.push_back(std::stod(packets[0]["pts_time"].get<std::string>()));
    }
    // One origin for the take: the RTSP camera's first key frame after the start, where its stored
    // file begins; the encoded files begin there too, with the picture their channel showed then.
    const auto [earliest, latest] = std::minmax_element(firstStamps.begin(), firstStamps.end());
    EXPECT_GE(*earliest, 0.0);
    // The three files must begin less than one picture apart. First stamps of 0.000, 0.012 and
    // 0.030 s would pass; 0.000 and 0.045 s would not.
    EXPECT_LT(*latest - *earliest, kFrame) << firstStamps[0] << " " << firstStamps[1] << " " << firstStamps[2];
    EXPECT_LT(firstStamps[0], 0.001) << "the stored file begins at the origin";
    const auto door = test::Ffprobe::read(home.root() / ("Door " + stamp + ".mov"));
    EXPECT_FALSE(test::Ffprobe::stream(door, "audio").is_null()) << "RTSP sound reaches the writer";
    // The NDI channel's sound also goes to the programme, and being on the programme must not keep
    // it out of the file.
    const auto ndiFile = test::Ffprobe::read(home.root() / ("Channel 3 " + stamp + ".mov"));
    EXPECT_FALSE(test::Ffprobe::stream(ndiFile, "audio").is_null()) << "NDI sound reaches the writer";
}

// Record pressed right after a camera was chosen: the take starts in the same main-loop turn as its
// channels, before any of them has delivered a picture or a sound.
TEST_F(NetworkCaptureHubTest, ATakeStartedAsItsChannelsOpenHasSoundFromItsFirstPicture)
{
    test::GStreamerCamera camera;
    PALOMIR_REQUIRE_GSTREAMER_CAMERA(camera);
    test::FfmpegMjpegServer mjpeg(25, "320x240");
    ASSERT_TRUE(mjpeg.running());
    ASSERT_TRUE(mjpeg.waitUntilListening());
    PacedNDISender ndi("Join NDI", 320, 180);

    NetworkCaptureHub hub(options());
    // No events are run between use() and startRecording(), so the take begins while the channels
    // are still opening. Waiting for isRunning here would remove the case this test is for.
    hub.use({{0, NetworkSource::rtsp(camera.openURL("/h264aac"))},
             {1, NetworkSource::http("127.0.0.1", mjpeg.port(), false)},
             {2, NetworkSource::ndi("Join NDI", std::nullopt)}},
            {});
    const std::string stamp = "2026-12-13 10-00-00";
    hub.startRecording(home.root().string(), stamp, {{0, "Door"}, {1, "Stage"}, {2, "Hall"}}, PALOMIR_CODEC_H264, 0);
    // More than 50 pictures at 25 a second span over 2 s, which the duration check below relies
    // on. The long limit leaves room for the three sources to connect first.
    ASSERT_TRUE(pumpUntil([&] { return hub.framesWritten(0) > 75 && hub.framesWritten(1) > 50 && hub.framesWritten(2) > 50; },
                          20000ms))
        << hub.framesWritten(0) << " " << hub.framesWritten(1) << " " << hub.framesWritten(2);
    hub.stopRecording();
    for (const auto& [index, channel] : hub.channels())
        ASSERT_TRUE(channel->writer().waitUntilFinished(10s)) << index;
    EXPECT_TRUE(hub.errors().empty());

    // The RTSP camera's sound is known from its session description; the NDI source's comes
    // between its pictures, soon after the first.
    // A sound that reached the hub late, in a burst, still starts with its pictures.
    const auto duration = [](const nlohmann::json& stream) { return std::stod(stream.value("duration", "-1")); };
    const auto start = [](const nlohmann::json& stream) { return std::stod(stream.value("start_time", "-1")); };
    for (const char* name : {"Door", "Hall"}) {
        SCOPED_TRACE(name);
        const auto report = test::Ffprobe::read(home.root() / (std::string(name) + " " + stamp + ".mov"));
        const auto video = test::Ffprobe::stream(report, "video");
        const auto audio = test::Ffprobe::stream(report, "audio");
        ASSERT_TRUE(video.is_object());
        ASSERT_TRUE(audio.is_object());
        EXPECT_GT(duration(video), 2.0);
        // Start and length are both compared, because sound that began late and ran on could still
        // have the right length. With video starting at 0.00 s, sound starting at 0.08 s passes
        // and at 0.15 s fails.
        EXPECT_NEAR(start(audio), start(video), 0.1);
        EXPECT_NEAR(duration(audio), duration(video), 0.1);
    }

    // A camera without sound: no audio track, and its file was not held back waiting for one.
    const auto stageFile = home.root() / ("Stage " + stamp + ".mov");
    EXPECT_TRUE(test::Ffprobe::stream(test::Ffprobe::read(stageFile), "audio").is_null());
    const auto packets = test::Ffprobe::packets(stageFile, "video");
    ASSERT_FALSE(packets.empty());
    // Its first picture may come up to one second and one picture after the origin, 1.04 s in all.
    // A file held back longer for sound that never comes would begin later.
    EXPECT_LT(std::stod(packets[0]["pts_time"].get<std::string>()), 1.0 + kFrame);
}

TEST_F(NetworkCaptureHubTest, ShutDownEndsEveryReceiveThreadWithinItsBound)
{
    test::GStreamerCamera camera;
    PALOMIR_REQUIRE_GSTREAMER_CAMERA(camera);
    test::FfmpegMjpegServer mjpeg(25);
    ASSERT_TRUE(mjpeg.waitUntilListening());
    PacedNDISender ndi("Shut NDI", 320, 180);
    // Counted after the peers are made and before the hub is, so threads the peers already run in
    // this process are not taken for the hub's.
    const long before = threadCount();
    {
        // The inner scope destroys the hub before the final count, since its own workers last as
        // long as it does.
        NetworkCaptureHub hub(options());
        hub.use({{0, NetworkSource::rtsp(camera.openURL("/h264aac"))},
                 {1, NetworkSource::http("127.0.0.1", mjpeg.port(), false)},
                 {2, NetworkSource::ndi("Shut NDI", std::nullopt)}},
                {});
        ASSERT_TRUE(pumpUntil([&] { return hub.isRunning(0) && hub.isRunning(1) && hub.isRunning(2); }));
        const auto start = std::chrono::steady_clock::now();
        // This form waits for the receive threads. The checks that follow run no events, so the
        // channels and their threads must be gone by the time it returns.
        hub.shutDown();
        EXPECT_LT(std::chrono::steady_clock::now() - start, NetworkCaptureHub::kShutDownLimit);
        EXPECT_TRUE(hub.channels().empty());
        EXPECT_FALSE(threadNamed("ndi ch 2"));
        EXPECT_FALSE(threadNamed("http ch 1"));
    }
    // The hub's own workers went with it: nothing it started is left.
    EXPECT_TRUE(pumpUntil([&] { return threadCount() <= before; }, 5000ms)) << threadCount() << " > " << before;

}

// The orderly shut-down's form: the receive threads end on the blocking pool, the caller goes on.
TEST_F(NetworkCaptureHubTest, ShutDownWithACompletionEndsTheReceiveThreadsWithoutHoldingTheCaller)
{
    test::FfmpegMjpegServer mjpeg(25);
    ASSERT_TRUE(mjpeg.waitUntilListening());
    NetworkCaptureHub hub(options());
    hub.use({{1, NetworkSource::http("127.0.0.1", mjpeg.port(), false)}}, {});
    ASSERT_TRUE(pumpUntil([&] { return hub.isRunning(1); }));
    bool done = false;
    hub.shutDown([&done] { done = true; });
    // The completion must not run inside the call itself. The channel list is already empty at
    // this point, while the completion arrives later, when the main loop runs.
    EXPECT_FALSE(done);
    EXPECT_TRUE(hub.channels().empty());
    ASSERT_TRUE(pumpUntil([&] { return done; }));
    // By the time the completion has run, the receive thread has ended; no further waiting is
    // allowed for here.
    EXPECT_FALSE(threadNamed("http ch 1"));
}

// A quit on a busy machine: every worker of the shared blocking pool is taken by other services'
// slow jobs. The channels still end, their files are finished whole, and the completion comes
// without waiting for a worker of that pool.
TEST_F(NetworkCaptureHubTest, ShutDownWithACompletionEndsWhileTheBlockingPoolIsTakenBySlowerWork)
{
    test::GStreamerCamera camera;
    PALOMIR_REQUIRE_GSTREAMER_CAMERA(camera);
    test::FfmpegMjpegServer mjpeg(25);
    ASSERT_TRUE(mjpeg.waitUntilListening());
    NetworkCaptureHub hub(options());
    hub.use({{0, NetworkSource::rtsp(camera.openURL("/h264aac"))},
             {1, NetworkSource::http("127.0.0.1", mjpeg.port(), false)}},
            {});
    ASSERT_TRUE(runEventsUntil([&] { return hub.isRunning(0) && hub.isRunning(1); }));
    hub.startRecording(home.root().string(), "Busy", {{0, "Door"}, {1, "Stage"}}, PALOMIR_CODEC_H264, 0);
    // More than 25 pictures, about a second, are in each file before the quit, so there is real
    // material to finish.
    ASSERT_TRUE(runEventsUntil([&] { return hub.framesWritten(0) > 25 && hub.framesWritten(1) > 25; }));

    // Taken only once both channels are recording, so the busy pool affects the shut-down and not
    // the opening of the sources.
    test::HeldBlockingPool held;
    bool done = false;
    // The completion is given together with a time point 100 ms ahead, while no worker of the
    // shared pool is free.
    hub.shutDown([&done] { done = true; }, std::chrono::steady_clock::now() + 100ms);
    // Well before the hub's own limit, which would end the wait without the files.
    EXPECT_TRUE(runEventsUntil([&] { return done; }, NetworkCaptureHub::kShutDownLimit - 1s));
    EXPECT_FALSE(threadNamed("http ch 1"));
    held.release();
    // Returns at once if the completion has already come. If it was late, this wait still keeps
    // the files from being probed before the hub has reported its end.
    ASSERT_TRUE(runEventsUntil([&] { return done; }));
    for (const char* name : {"Door", "Stage"})
        EXPECT_TRUE(test::Ffprobe::decodesAtItsOwnTimes(home.root() / (std::string(name) + " Busy.mov"))) << name;
}

// A writer whose thread stands still mid-take, as one writing to a stalled disk does, cannot finish
// its file until the disk goes on. Letting its channel go, as a changed source or a quit does, leaves
// that wait to the hub's reaper: the main thread's heartbeat goes on meanwhile, the disk is let go
// as soon as the call has returned, and the file is then finished with every picture written.
TEST_F(NetworkCaptureHubTest, LettingGoOfAChannelWhoseWriterIsStalledNeverHoldsTheMainThread)
{
    // The longest pause allowed between two beats of the main thread, after the pause's runDelay
    // has been taken off. A pause of 180 ms with a runDelay of 50 ms counts as 130 ms and passes.
    constexpr auto kLongestGap = 150ms;
    test::GStreamerCamera camera;
    PALOMIR_REQUIRE_GSTREAMER_CAMERA(camera);
    PacedNDISender other("Other NDI", 320, 180);
    struct Case {
        const char* how;
        std::function<void(NetworkCaptureHub&)> letGo;
    };
    // Two ways to let go of a recording channel: replacing its source, where the hub lives on with
    // a new channel, and shutting down, where no channel is left.
    const std::vector<Case> cases {
        {"source changed",
         [](NetworkCaptureHub& hub) {
             hub.use({{0, NetworkSource::ndi("Other NDI", std::nullopt)}}, {});
         }},
        {"shut down", [](NetworkCaptureHub& hub) { hub.shutDown([] {}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // Each case has its own hub, and its text serves as the stamp, so the two files get
        // different names in the same folder.
        NetworkCaptureHub hub(options());
        hub.use({{0, NetworkSource::rtsp(camera.openURL("/h264aac"))}}, {});
        ASSERT_TRUE(runEventsUntil([&] { return hub.isRunning(0); }));
        hub.startRecording(home.root().string(), c.how, {}, PALOMIR_CODEC_H264, 0);
        ASSERT_TRUE(runEventsUntil([&] { return hub.framesWritten(0) > 25; }));
        bool finished = false;
        // Connected before the channel is let go, so the signal cannot come and go unseen.
        QObject::connect(&hub, &NetworkCaptureHub::filesFinished, [&finished] { finished = true; });

        test::ThreadHold stalled("palomir network"); // the writer's thread, by its kernel name
        ASSERT_TRUE(stalled.holding());
        // Read while the writer's thread is held and before the channel is let go, because
        // afterwards the hub no longer answers for that channel's file. It is the least number of
        // pictures the finished file must hold.
        const std::uint64_t written = hub.framesWritten(0);
        // Started only now, so pauses from opening the camera or starting the take do not count
        // against the limit.
        test::MainThreadStallMonitor monitor;
        {
            // The scope closes right after letGo, before the wait for the finished file, since the
            // file cannot be completed while the writer's thread is held.
            test::LateRelease disk([&stalled] { stalled.release(); }, 3s);
            c.letGo(hub);
            EXPECT_TRUE(disk.movedOnInTime());
        }
        // The result is kept and asserted later, so the length of the longest pause is still
        // reported when the file does not finish in time.
        const bool finishedInTime = runEventsUntil([&] { return finished; }, 20s);
        const auto longest = monitor.longest();
        EXPECT_LT(longest.length - longest.runDelay, kLongestGap) << longest.text();
        ASSERT_TRUE(finishedInTime);

        const auto file = home.root() / ("Channel 1 " + std::string(c.how) + ".mov");
        EXPECT_TRUE(test::Ffprobe::decodesAtItsOwnTimes(file));
        // The packet count may be higher than the number read above, but not lower: a picture
        // counted as written may not be lost by letting go.
        EXPECT_GE(test::Ffprobe::packets(file, "video").size(), written);
    }
}

// The camera drops off the network mid-take for ten seconds and comes back on the same address.
TEST_F(NetworkCaptureHubTest, ARTSPCameraThatDropsComesBackByItselfAndItsTakeGoesOnInOneFile)
{
    test::GStreamerCamera camera;
    PALOMIR_REQUIRE_GSTREAMER_CAMERA(camera);
    NetworkCaptureHub hub(options());
    hub.use({{0, NetworkSource::rtsp(camera.openURL("/h264aac"))}}, {});
    ASSERT_TRUE(runEventsUntil([&] { return hub.isRunning(0); }));
    const std::string stamp = "2026-12-17 11-00-00";
    hub.startRecording(home.root().string(), stamp, {{0, "Door"}}, PALOMIR_CODEC_H264, 0);
    // More than 50 pictures is the first 2 s of the length expected at the end.
    ASSERT_TRUE(runEventsUntil([&] { return hub.framesWritten(0) > 50; }));

    camera.stop();
    const auto lost = std::chrono::steady_clock::now();
    // count() is asked first because at() throws when the channel has no error yet.
    ASSERT_TRUE(runEventsUntil([&] { return hub.errors().count(0) && hub.errors().at(0) == NetworkCaptureHub::kReconnecting; },
                               2s));
    EXPECT_TRUE(hub.isReconnecting(0));
    EXPECT_TRUE(hub.isRecording(0)) << "the take goes on across the gap";
    // Keeps the main loop running until 10 s after the loss, so the hub's attempts can go on and
    // fail. The predicate is the clock alone, and the 11 s limit is just above it.
    runEventsUntil([&] { return std::chrono::steady_clock::now() - lost >= 10s; }, 11s);
    EXPECT_EQ(hub.errors().at(0), NetworkCaptureHub::kReconnecting) << "still trying after failed attempts";

    // Both counts are taken while the camera is still away, so any growth after this must come
    // from the new connection. Reading the same channel afterwards also relies on the hub keeping
    // it through the gap.
    const std::uint64_t shownBefore = hub.channels().at(0)->box().count();
    const std::uint64_t writtenBefore = hub.framesWritten(0);
    ASSERT_TRUE(camera.restart()) << camera.failure();
    const auto back = std::chrono::steady_clock::now();
    // The wait allows 10 s but the check after it asks for 5 s. A slow return is thus reported as
    // slow, and the rest of the test still runs.
    ASSERT_TRUE(runEventsUntil([&] { return hub.channels().at(0)->box().count() > shownBefore; }, 10s));
    EXPECT_LT(std::chrono::steady_clock::now() - back, 5s) << "pictures again within 5 s of the camera's return";
    // The error is cleared a little after the first picture, so it is waited for and not read at
    // once.
    ASSERT_TRUE(runEventsUntil([&] { return !hub.errors().count(0); }, 2s)) << hub.errors().at(0);
    EXPECT_FALSE(hub.isReconnecting(0));
    ASSERT_TRUE(runEventsUntil([&] { return hub.framesWritten(0) > writtenBefore + 50; }));
    hub.stopRecording();
    ASSERT_TRUE(hub.channels().at(0)->writer().waitUntilFinished(10s));

    // One file, whole to its end, its sound still beside its pictures after the gap.
    std::vector<std::filesystem::path> movies;
    // Gathers all movies in the folder, so a second file opened on reconnection would make the
    // comparison fail.
    for (const auto& entry : std::filesystem::directory_iterator(home.root()))
        if (entry.path().extension() == ".mov")
            movies.push_back(entry.path());
    const auto file = home.root() / ("Door " + stamp + ".mov");
    ASSERT_EQ(movies, std::vector {file});
    EXPECT_TRUE(test::Ffprobe::decodesAtItsOwnTimes(file));
    const auto report = test::Ffprobe::read(file);
    const auto duration = [](const nlohmann::json& stream) { return std::stod(stream.value("duration", "-1")); };
    const double video = duration(test::Ffprobe::stream(report, "video"));
    // Two seconds before the loss, ten seconds away and two seconds after the return. The file
    // must therefore keep the gap in its timeline: joining the two parts without it would give
    // little more than 4 s.
    EXPECT_GT(video, 2.0 + 10.0 + 2.0);
    // Sound that skipped the gap while the pictures kept it would end about 10 s early, far
    // outside this margin.
    EXPECT_NEAR(duration(test::Ffprobe::stream(report, "audio")), video, 0.5);

    // Flushed first, so that the lines looked for below are in the file when it is read.
    PalomirDiagnostics::flush();
    const std::string log = test::readText(PalomirDiagnostics::logFile());
    // The log counts channels from one, so index 0 appears as channel=1. The line also says
    // whether a take was running at the loss.
    EXPECT_NE(log.find("camera-lost channel=1 address=" + camera.openURL("/h264aac") + " recording=yes"), std::string::npos)
        << log;
    EXPECT_NE(log.find("camera-back channel=1"), std::string::npos) << log;
    EXPECT_NE(log.find("recording-gap="), std::string::npos) << log;
}

// A camera that keeps its connection but sends nothing more (a hung encoder) is lost after the
// silence limit and comes back through a new client once it sends again; the take goes on.
TEST_F(NetworkCaptureHubTest, AnRTSPCameraThatFallsSilentOnAnOpenConnectionIsReconnected)
{
    test::GStreamerCamera camera;
    PALOMIR_REQUIRE_GSTREAMER_CAMERA(camera);
    NetworkCaptureHub hub(options());
    hub.use({{0, NetworkSource::rtsp(camera.openURL("/h264aac"))}}, {});
    ASSERT_TRUE(runEventsUntil([&] { return hub.isRunning(0); }));
    hub.startRecording(home.root().string(), "2026-12-17 23-00-00", {{0, "Hall"}}, PALOMIR_CODEC_H264, 0);
    ASSERT_TRUE(runEventsUntil([&] { return hub.framesWritten(0) > 25; }));

    camera.freeze();
    const auto frozen = std::chrono::steady_clock::now();
    // The loss must be noticed between one second before the silence limit and five seconds after
    // it. The early side shows that it is the silence that ends the connection and not some
    // quicker failure.
    ASSERT_TRUE(runEventsUntil([&] { return hub.isReconnecting(0); }, NetworkCaptureHub::kSilenceLimit + 5s));
    EXPECT_GE(std::chrono::steady_clock::now() - frozen, NetworkCaptureHub::kSilenceLimit - 1s)
        << "not before the silence limit";
    EXPECT_EQ(hub.errors().at(0), NetworkCaptureHub::kReconnecting);
    // Losing the camera does not end the take; the same file is used again when pictures return.
    EXPECT_TRUE(hub.isRecording(0));

    const std::uint64_t shownBefore = hub.channels().at(0)->box().count();
    camera.thaw();
    // More than 25 new pictures, about a second, are asked for, so one late picture is not taken
    // for a working connection.
    ASSERT_TRUE(runEventsUntil([&] { return hub.channels().at(0)->box().count() > shownBefore + 25; }, 15s));
    ASSERT_TRUE(runEventsUntil([&] { return !hub.errors().count(0); }, 5s)) << hub.errors().at(0);
    EXPECT_FALSE(hub.isReconnecting(0));
    hub.stopRecording();
    ASSERT_TRUE(hub.channels().at(0)->writer().waitUntilFinished(10s));

    PalomirDiagnostics::flush();
    const std::string log = test::readText(PalomirDiagnostics::logFile());
    // The reason tells this loss from a dropped connection, where the socket itself reports the
    // end.
    EXPECT_NE(log.find("camera-lost channel=1 address=" + camera.openURL("/h264aac")
                       + " recording=yes reason=\"" + NetworkCaptureHub::kSilent + "\""),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("camera-back channel=1"), std::string::npos) << log;
}

TEST_F(NetworkCaptureHubTest, RefusedNDIReceiverIsReportedAndShowsNoPicture)
{
    refuseReceivers(true);
    NetworkCaptureHub hub(options());
    hub.use({{4, NetworkSource::ndi("Away", std::string("10.0.0.9:5961"))}}, {});
    const bool reported = pumpUntil([&] { return hub.errors().count(4) > 0; }, 5000ms);
    refuseReceivers(false);
    ASSERT_TRUE(reported);
    // The message carries the name of the source, not its address.
    EXPECT_EQ(hub.errors().at(4), "Could not connect to the NDI source Away.");
    EXPECT_FALSE(hub.isRunning(4));
}

} // namespace
} // namespace palomir

namespace palomir {
namespace {

// A listener on loopback port 65535 that says whether anything connected to it.
class TopPortListener {
public:
    TopPortListener()
    {
        // Non-blocking, so accept() in connected() answers at once when nobody is waiting.
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        // The highest port there is, and also what -1 becomes when it is narrowed to an unsigned
        // 16-bit number.
        address.sin_port = htons(65535);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int yes = 1;
        // Lets the port be bound again while old connections from an earlier run are still timing
        // out.
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        // listen() is tried only if bind() worked. When another program has the port, bound()
        // stays false and the caller leaves its check out.
        bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd_, 4) == 0;
    }
    ~TopPortListener() { close(fd_); }
    bool bound() const { return bound_; }
    // Takes one waiting connection off the queue and closes it, so each connection is reported
    // once. The kernel completes connections by itself, which means one made earlier is still
    // found here.
    bool connected() const
    {
        const int client = accept(fd_, nullptr, nullptr);
        if (client < 0)
            return false;
        close(client);
        return true;
    }

private:
    int fd_ = -1;
    bool bound_ = false;
};

struct HubRules : NetworkCaptureHubTest {
    std::string dir() const { return home.root().string(); }
    // Counts the entries directly inside the folder, folders included. The folder must exist, or
    // the iterator throws.
    static std::size_t files(const std::filesystem::path& folder)
    {
        return std::size_t(std::distance(std::filesystem::directory_iterator(folder), {}));
    }
};

TEST_F(HubRules, Table)
{
    // The two senders serve all the cases, so a case that uses them need not wait for a new one to
    // appear.
    PacedNDISender a("Rule A", 320, 180);
    PacedNDISender b("Rule B", 320, 180);
    const NetworkSource sourceA = NetworkSource::ndi("Rule A", std::nullopt);
    const NetworkSource sourceB = NetworkSource::ndi("Rule B", std::nullopt);
    // Each check returns void, so a failed ASSERT leaves that check alone; the loop below still
    // shuts its hub down and goes on to the next rule.
    struct Case {
        const char* rule;
        std::function<void(NetworkCaptureHub&)> check;
    };
    const std::vector<Case> cases {
        {"use with the same sources restarts nothing and keeps the file going",
         [&](NetworkCaptureHub& hub) {
             hub.use({{0, sourceA}}, {});
             ASSERT_TRUE(pumpUntil([&] { return hub.isRunning(0); }));
             hub.startRecording(dir(), "same", {}, PALOMIR_CODEC_H264, 0);
             // The address of the channel object is its identity: a channel that was closed and
             // reopened would normally be a different object and start its count again.
             const NetworkChannel* before = hub.channels().at(0).get();
             ASSERT_TRUE(pumpUntil([&] { return hub.framesWritten(0) > 3; }));
             hub.use({{0, sourceA}}, {});
             EXPECT_EQ(hub.channels().at(0).get(), before);
             EXPECT_TRUE(hub.isRecording(0));
             // A recording flag alone could stay true on a stalled file, so the count has to grow
             // after the second use().
             const auto written = hub.framesWritten(0);
             EXPECT_TRUE(pumpUntil([&] { return hub.framesWritten(0) > written + 3; }));
         }},
        {"a source change mid-take finishes that file and the new channel does not record",
         [&](NetworkCaptureHub& hub) {
             hub.use({{0, sourceA}}, {});
             ASSERT_TRUE(pumpUntil([&] { return hub.isRunning(0); }));
             hub.startRecording(dir(), "change", {}, PALOMIR_CODEC_H264, 0);
             ASSERT_TRUE(pumpUntil([&] { return hub.framesWritten(0) > 3; }));
             hub.use({{0, sourceB}}, {});
             // The channel's own state and the hub's differ here: the replaced channel is out of
             // the take, while the take itself goes on.
             EXPECT_FALSE(hub.isRecording(0));
             EXPECT_TRUE(hub.isRecording());
             const auto file = home.root() / "Channel 1 change.mov";
             // The old file is completed in the background, so it is read again and again until
             // ffprobe can make sense of it.
             EXPECT_TRUE(pumpUntil([&] { return !test::Ffprobe::read(file).is_null(); }));
             EXPECT_TRUE(pumpUntil([&] { return hub.isRunning(0); }));
             // The count now belongs to the new channel, which has joined no take. The old
             // channel's pictures are not carried over.
             EXPECT_EQ(hub.framesWritten(0), 0u);
         }},
        {"removing a source removes its error; shutDown keeps errors",
         [&](NetworkCaptureHub& hub) {
             refuseReceivers(true);
             hub.use({{4, NetworkSource::ndi("Rule away", std::nullopt)}}, {});
             ASSERT_TRUE(pumpUntil([&] { return hub.errors().count(4) > 0; }));
             // An empty map removes the channel, and its error goes with it. The source is then
             // added once more to get the error back for the second half of the rule.
             hub.use({}, {});
             EXPECT_TRUE(hub.errors().empty());
             hub.use({{4, NetworkSource::ndi("Rule away", std::nullopt)}}, {});
             ASSERT_TRUE(pumpUntil([&] { return hub.errors().count(4) > 0; }));
             refuseReceivers(false);
             // Unlike removal through use(), a shut-down leaves the error readable. The loop calls
             // shutDown() again afterwards, so a second call must do no harm.
             hub.shutDown();
             EXPECT_EQ(hub.errors().size(), 1u);
         }},
        {"startRecording with no channels does nothing",
         [&](NetworkCaptureHub& hub) {
             // use() has not been called, so there is nothing to record and not even an empty file
             // may appear.
             hub.startRecording(dir(), "none", {}, PALOMIR_CODEC_H264, 0);
             EXPECT_FALSE(hub.isRecording());
             EXPECT_EQ(files(home.root()), 0u);
         }},
        {"a writer that cannot start leaves its error and the hub still recording",
         [&](NetworkCaptureHub& hub) {
             // An ordinary file stands where the folder should be, so no movie can be created
             // beneath it.
             const auto notAFolder = home.root() / "plain-file";
             std::ofstream(notAFolder) << "x";
             hub.use({{0, sourceA}}, {});
             hub.startRecording(notAFolder.string(), "bad", {}, PALOMIR_CODEC_H264, 0);
             // The hub counts as recording although its one channel is not. The channel's error is
             // reported later, through the main loop.
             EXPECT_TRUE(hub.isRecording());
             EXPECT_FALSE(hub.isRecording(0));
             EXPECT_TRUE(pumpUntil([&] { return hub.errors().count(0) > 0; }));
         }},
        {"a channel started alone is not stopped by stopRecording()",
         [&](NetworkCaptureHub& hub) {
             hub.use({{0, sourceA}}, {});
             // This overload records one channel under a given name, outside the hub's common
             // take. That is why isRecording() without an index stays false and stopRecording()
             // without one passes the channel by.
             hub.startRecording(0, dir(), "Solo", PALOMIR_CODEC_H264, 0);
             EXPECT_TRUE(hub.isRecording(0));
             EXPECT_FALSE(hub.isRecording());
             hub.stopRecording();
             EXPECT_TRUE(hub.isRecording(0));
             hub.stopRecording(0);
             EXPECT_FALSE(hub.isRecording(0));
         }},
        {"isRunning stays true and the last picture stays after a source stops sending",
         [&](NetworkCaptureHub& hub) {
             PacedNDISender quiet("Rule quiet", 320, 180);
             hub.use({{0, NetworkSource::ndi("Rule quiet", std::nullopt)}}, {});
             ASSERT_TRUE(pumpUntil([&] { return hub.isRunning(0); }));
             // The sender still exists and merely sends nothing more, which differs from a source
             // that goes away.
             quiet.quiet();
             // 300 ms is more than seven pictures at 25 a second, enough for the silence to be
             // real.
             std::this_thread::sleep_for(300ms);
             EXPECT_TRUE(hub.isRunning(0));
             EXPECT_TRUE(hub.frame(0));
         }},
        {"an HTTP address that is not a plain host with a port in 1…65535 is refused before anything is sent",
         [&](NetworkCaptureHub& hub) {
             test::LoopbackHTTPServer camera;
             TopPortListener top; // where 70000 used to be narrowed to
             const std::string at = "127.0.0.1:" + std::to_string(camera.port());
             // Each entry would lead somewhere visible if it were merely pasted into a URL: a path
             // of its own, login data in a header, or a port outside the range. The first two
             // point at the same server as the usable source, so a request from them would be
             // recorded there.
             const std::vector<std::pair<std::string, int>> refused {
                 {at + "/x?", 1}, {"user:password@127.0.0.1", camera.port()}, {"127.0.0.1", 70000}, {"127.0.0.1", -1}};
             // Channel 9 is the usable one. It shows that the hub was sending requests at all,
             // without which an empty record would prove nothing.
             std::map<int, NetworkSource> sources {{9, NetworkSource::http("127.0.0.1", camera.port(), true)}};
             for (std::size_t i = 0; i < refused.size(); ++i)
                 sources.emplace(int(i), NetworkSource::http(refused[i].first, refused[i].second, true));
             hub.use(sources, {});
             ASSERT_TRUE(pumpUntil([&] { return !camera.requests().empty(); }, 5000ms)) << "the usable one is asked";
             for (std::size_t i = 0; i < refused.size(); ++i) {
                 ASSERT_TRUE(pumpUntil([&] { return hub.errors().count(int(i)) > 0; }, 5000ms)) << i;
                 EXPECT_EQ(hub.errors().at(int(i)), refused[i].first + " is not a usable camera address.");
             }
             // The usable source leaves the path and login of the refused ones out of its
             // requests. Its Referer names the plain host and port.
             for (const auto& request : camera.requests()) {
                 EXPECT_FALSE(request.target.starts_with("/x")) << request.target;
                 EXPECT_FALSE(request.header("Authorization"));
                 EXPECT_EQ(request.header("Referer"), "http://" + at + "/index.html");
             }
             // Checked only if this test could get the port; otherwise a connection there would
             // say nothing about the hub.
             if (top.bound()) {
                 EXPECT_FALSE(top.connected());
             }
         }},
        {"a failing HTTP feed reports its last error once per failure",
         [&](NetworkCaptureHub& hub) {
             // A camera that hangs up on every request: each try of the feed is one failure.
             const UniqueFd camera = test::listeningTCP();
             int failures = 0;
             int reports = 0;
             // Connected before use(), so the first report is counted as well.
             QObject::connect(&hub, &NetworkCaptureHub::changed, [&] { ++reports; });
             hub.use({{1, NetworkSource::http("127.0.0.1", test::localPort(camera.get()), false)}}, {});
             const auto until = std::chrono::steady_clock::now() + 1500ms;
             // The predicate does the camera's part: it accepts a connection for up to 5 ms,
             // closes it by dropping the result and adds one failure. It becomes true only when
             // the 1.5 s are over, so the outcome of pumpUntil is not needed.
             pumpUntil([&] {
                 failures += bool(test::acceptWithin(camera.get(), 5ms));
                 return std::chrono::steady_clock::now() > until;
             });
             EXPECT_GE(reports, 1);
             // At 60 polls a second, 1.5 s holds about 90 polls. Reporting the stored error at
             // each poll would far exceed the number of failed tries.
             EXPECT_LE(reports, failures) << "the channel polls 60 times a second";
             ASSERT_TRUE(hub.errors().count(1));
             EXPECT_EQ(hub.errors().at(1), "The network connection was lost.");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        // Each rule starts with an empty folder, because some count its entries or look for a file
        // by name.
        std::filesystem::remove_all(home.root());
        std::filesystem::create_directories(home.root());
        NetworkCaptureHub hub(options());
        c.check(hub);
        // Ends the channels before the next round deletes the folder they may have been writing
        // to.
        hub.shutDown();
    }
}

} // namespace
} // namespace palomir
