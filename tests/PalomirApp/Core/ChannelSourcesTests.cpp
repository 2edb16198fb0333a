// The channel count and assignment on the application state: restoring, seeding from the
// capture-card simulator, trimming, duplicates, and the HTTP-to-RTSP upgrade against real peers.
#include "Camera/CameraCredentials.h"
#include "Core/AppState.h"
#include "Core/ChannelSourcesControl.h"
#include "Core/ChannelStatus.h"
#include "Core/SettingsReader.h"
#include "Engines/Capture/CameraCaptureHub.h"
#include "Engines/Capture/DeckLinkWatch.h"
#include "Engines/Capture/NetworkCaptureHub.h"
#include "Engines/Capture/RecorderEngine.h"
#include "System/PalomirSecretVault.h"
#include "TestSupport/App/TestAppEnvironment.h"
#include "TestSupport/GStreamerCamera.h"
#include "TestSupport/LateRelease.h"
#include "TestSupport/LoopbackHTTPServer.h"
#include "TestSupport/MainLoop.h"
#include "TestSupport/MediaCore/SimControl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace palomir {
namespace {

using test::runEventsUntil;
using test::TestAppEnvironment;
using Rows = std::vector<std::vector<std::string>>;
using Sources = std::map<int, VideoSource>;
using Media = CapturePermissions::Media;

void allowCaptureDevices(TestAppEnvironment& environment)
{
    environment.capture().syntheticPermissions().setStatus(Media::camera, CapturePermissions::Status::authorised);
    environment.capture().syntheticPermissions().setStatus(Media::microphone, CapturePermissions::Status::authorised);
}

SyntheticCaptureBackend::VideoDevice syntheticDevice(const std::string& id, const std::string& name)
{
    SyntheticCaptureBackend::VideoDevice device;
    device.info = {id, name, "Acme", "UVC 1", false};
    return device;
}

// An AW camera on loopback: its HTTP control and pictures on `port`, its stream at `streamURL`.
Camera awCamera(const std::string& name, int port, std::string streamURL)
{
    Camera camera;
    camera.id = UUID::random();
    camera.name = name;
    camera.host = "127.0.0.1";
    camera.port = port;
    camera.streamURL = std::move(streamURL);
    return camera;
}

// A stand-in RTSP camera answering every DESCRIBE with one canned reply, optionally held until
// released, and counting them.
class CannedRTSPCamera {
public:
    explicit CannedRTSPCamera(std::string reply)
        : server_([this, reply = std::move(reply)](const test::LoopbackHTTPServer::Request&) {
              std::unique_lock lock(mutex_);
              released_.wait(lock, [this] { return !held_; });
              return reply;
          })
    {
    }
    ~CannedRTSPCamera() { release(); }

    std::string url() const { return "rtsp://127.0.0.1:" + std::to_string(server_.port()) + "/stream"; }
    std::size_t describes() const { return server_.requests().size(); }
    void hold()
    {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release()
    {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        released_.notify_all();
    }

    static std::string describeReply(const std::string& status, const std::string& sdp)
    {
        return "RTSP/1.0 " + status + "\r\nCSeq: 1\r\nContent-Type: application/sdp\r\nContent-Length: " +
               std::to_string(sdp.size()) + "\r\n\r\n" + sdp;
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool held_ = false;
    test::LoopbackHTTPServer server_;
};

// How many times the AW camera on `server` was asked who it is: the first step of setting its
// pictures up for recording.
std::size_t imagingRequests(const test::LoopbackHTTPServer& server)
{
    std::size_t count = 0;
    for (const auto& request : server.requests())
        count += request.target.starts_with("/cgi-bin/aw_cam?cmd=QID") ? 1 : 0;
    return count;
}

// An earlier version kept a camera's RTSP address with its password in the channel sources: at
// start-up the channel keeps the plain address, which still finds the camera (and its sign-in).
TEST(ChannelSources, AStoredRTSPAddressLosesItsUserPartAtStartUp)
{
    TestAppEnvironment environment;
    environment.settings().setJSON("channelSources", Rows {{"1", "rtsp", "rtsp://admin:chanSecret29@127.0.0.9/video1"}});
    AppState& state = environment.state();
    EXPECT_EQ(state.capture().channelSources.get().at(1), VideoSource::rtsp("rtsp://127.0.0.9/video1"));
    EXPECT_EQ(state.settings().reader.stringLists("channelSources"), (Rows {{"1", "rtsp", "rtsp://127.0.0.9/video1"}}));
}

TEST(ChannelSources, StoredCountsAreRestoredWithinRange)
{
    const std::pair<nlohmann::json, std::int64_t> cases[] = {
        {nullptr, 8}, {0, 8}, {-3, 8}, {12, 8}, {"5", 8}, {2.5, 8}, {3, 3},
    };
    for (const auto& [stored, restored] : cases) {
        TestAppEnvironment environment;
        if (!stored.is_null())
            environment.settings().setJSON("channelCount", stored);
        environment.settings().setJSON("channelSources", Rows {{"2", "ndi", "Stage"}, {"4", "ndi", "Beyond"}});
        AppState& state = environment.state();
        EXPECT_EQ(state.capture().channelCount.get(), restored) << stored;
        EXPECT_EQ(state.settings().reader.integer("channelCount"), restored) << "written back";
        EXPECT_EQ(state.capture().channelSources.get().count(4), restored > 4 ? 1u : 0u) << stored;
    }
}

TEST(ChannelSources, CountTrimsTheChannelsAboveItAndStopsTheirCaptures)
{
    TestAppEnvironment environment(TestAppEnvironment::Clock::qt);
    allowCaptureDevices(environment);
    Rows rows;
    for (int channel = 0; channel < 8; ++channel) {
        const auto id = "usb-" + std::to_string(channel);
        environment.capture().connect(syntheticDevice(id, "Cam " + std::to_string(channel)));
        rows.push_back({std::to_string(channel), "camera", id});
    }
    environment.settings().setJSON("channelSources", rows);
    AppState& state = environment.state();
    auto& hub = state.cameraInputs();
    ASSERT_TRUE(runEventsUntil([&] {
        for (int channel = 0; channel < 8; ++channel)
            if (!hub.isRunning("usb-" + std::to_string(channel)))
                return false;
        return true;
    }));

    state.channelSourcesControl().setChannelCount(3);
    EXPECT_EQ(state.capture().channelSources.get().size(), 3u);
    EXPECT_EQ(state.settings().reader.stringLists("channelSources"), Rows(rows.begin(), rows.begin() + 3));
    for (int channel = 0; channel < 8; ++channel)
        EXPECT_EQ(hub.isRunning("usb-" + std::to_string(channel)), channel < 3) << channel;

    // A page's stray value is held to the range before anything loops over it.
    state.channelSourcesControl().setChannelCount(-1);
    EXPECT_EQ(state.capture().channelCount.get(), 0);
    EXPECT_TRUE(state.capture().channelSources.get().empty());
    EXPECT_EQ(state.settings().reader.integer("channelCount"), 0);
    state.channelSourcesControl().setChannelCount(1'000'000);
    EXPECT_EQ(state.capture().channelCount.get(), 8);
    EXPECT_EQ(state.settings().reader.integer("channelCount"), 8);
}

TEST(ChannelSources, UnreadableRowsSeedAndLeaveThePinsAlone)
{
    TestAppEnvironment environment;
    environment.settings().setJSON("channelSources", nlohmann::json::array({{"0", "ndi", "a"}, 7}));
    environment.settings().setJSON("cameraAudioPins", Rows {{"usb-1", "Desk mic"}});
    environment.settings().setJSON("channelAudioSources", Rows {{"2", "Desk mic"}, {"x", "y"}});
    AppState& state = environment.state();
    EXPECT_TRUE(state.capture().channelSources.get().empty());
    EXPECT_TRUE(state.cameraInputs().audioPins().empty());
    EXPECT_EQ(state.capture().channelAudioSources.get(), (std::map<int, std::string> {{2, "Desk mic"}}));
    EXPECT_EQ(state.settings().reader.stringLists("channelAudioSources"), (Rows {{"2", "Desk mic"}}));
}

TEST(ChannelSources, RowsAreRestoredAndWhatWasSkippedLeavesTheStore)
{
    TestAppEnvironment environment;
    environment.settings().setJSON("channelSources", Rows {{"0", "decklink", "card"}, {"1", "http", ""}, {"2", "sdi", "1"}});
    environment.settings().setJSON("cameraAudioPins", Rows {{"usb-1", "Desk mic"}, {"usb-2"}});
    AppState& state = environment.state();
    EXPECT_EQ(state.capture().channelSources.get(), (Sources {{1, VideoSource::httpCamera("")}}));
    EXPECT_EQ(state.settings().reader.stringLists("channelSources"), (Rows {{"1", "http", ""}}));
    EXPECT_TRUE(state.networkInputs().channels().empty()) << "an HTTP camera no one configured captures nothing";
    EXPECT_EQ(state.cameraInputs().audioPins(), (std::map<std::string, std::string> {{"usb-1", "Desk mic"}}));
}

TEST(ChannelSources, TheWatchSeedsOnceAndTheNextStartSeedsAgain)
{
    test::SimControl::reset();
    test::SimControl::addDevice({{"displayName", "DeckLink Mini Monitor"}, {"hasInput", false}});
    test::SimControl::addDevice({{"displayName", "DeckLink Mini Recorder"}, {"topologicalID", 10}});
    TestAppEnvironment environment(TestAppEnvironment::Clock::qt);
    environment.deckLinkProbes() = {
        .cards = [] { return std::vector<CaptureHardware::Card> {{CaptureHardware::Vendor::blackmagic, 0xA14B, true, "blackmagic_io"}}; },
        .devices = &RecorderEngine::scanDevices,
    };
    AppState& state = environment.state();
    ASSERT_TRUE(runEventsUntil([&] { return !state.capture().channelSources.get().empty(); }));
    EXPECT_EQ(state.capture().channelSources.get(), (Sources {{0, VideoSource::deckLink(1)}}));
    EXPECT_TRUE(state.settings().reader.flag("hasEverAssignedChannels"));
    EXPECT_EQ(state.capture().selectedDeviceIndices.get(), (std::set<std::uint32_t> {1}));

    // Cleared by the operator: a card input that appears later is not assigned.
    state.channelSourcesControl().setChannelSources({});
    test::SimControl::addDevice({{"displayName", "DeckLink Mini Recorder"}, {"topologicalID", 20}});
    ASSERT_TRUE(runEventsUntil([&] { return state.capture().devices.get().size() == 3; }));
    EXPECT_TRUE(state.capture().channelSources.get().empty());
    EXPECT_TRUE(state.capture().selectedDeviceIndices.get().empty());

    // The next start seeds from the inputs the watch lists, whatever the flag says.
    environment.releaseState();
    AppState& again = environment.state();
    ASSERT_TRUE(runEventsUntil([&] { return !again.capture().channelSources.get().empty(); }));
    EXPECT_EQ(again.capture().channelSources.get(), (Sources {{0, VideoSource::deckLink(1)}, {1, VideoSource::deckLink(2)}}));
    EXPECT_EQ(again.channelStatus().sourceLabel(VideoSource::deckLink(1)), "Card 1 · DeckLink Mini Recorder");
    EXPECT_EQ(again.channelStatus().sourceLabel(VideoSource::deckLink(2)), "Card 2 · DeckLink Mini Recorder");

    // A device unplugged later stays assigned and is named as such.
    test::SimControl::command({{"op", "removeDevice"}, {"index", 2}});
    ASSERT_TRUE(runEventsUntil([&] { return again.capture().devices.get().size() == 2; }));
    EXPECT_EQ(again.capture().channelSources.get().size(), 2u);
    EXPECT_EQ(again.channelStatus().sourceLabel(VideoSource::deckLink(2)), "DeckLink input");
    environment.releaseState();
    test::SimControl::reset();
}

// A first launch with empty settings on a computer whose card inputs do not show as a Blackmagic
// card on the PCI bus, as the simulator's never do: the installed driver is enough for the inputs,
// there at launch or plugged in afterwards, to be assigned and opened without a rescan.
TEST(ChannelSources, AFirstLaunchOpensTheCardInputsWithNoRescan)
{
    const auto plugTwoInputs = [] {
        for (int input = 0; input < 2; ++input)
            test::SimControl::addDevice({{"topologicalID", 1},
                                         {"subDeviceIndex", input},
                                         {"displayName", "Sim In " + std::to_string(input + 1)}});
    };
    const Sources both {{0, VideoSource::deckLink(0)}, {1, VideoSource::deckLink(1)}};
    // Finding the inputs and opening the group on a loaded machine.
    constexpr auto kOpenLimit = std::chrono::seconds(30);
    for (const bool atLaunch : {true, false}) {
        SCOPED_TRACE(atLaunch ? "plugged in before the launch" : "plugged in after the launch");
        test::SimControl::reset();
        if (atLaunch)
            plugTwoInputs();
        TestAppEnvironment environment(TestAppEnvironment::Clock::qt);
        environment.deckLinkProbes() = DeckLinkWatch::Probes::system();
        environment.deckLinkProbes().cards = [] { return std::vector<CaptureHardware::Card> {}; };
        AppState& state = environment.state();
        if (!atLaunch) {
            ASSERT_TRUE(runEventsUntil([&] { return state.deckLinkWatch().hasCompletedFirstScan(); }));
            plugTwoInputs();
        }
        ASSERT_TRUE(runEventsUntil([&] { return state.capture().channelSources.get() == both; }, kOpenLimit));
        EXPECT_TRUE(state.settings().reader.flag("hasEverAssignedChannels"));
        EXPECT_TRUE(runEventsUntil(
            [&] {
                return state.capture().recorderState.get() == PALOMIR_RECORDER_READY
                    && state.capture().channels.get().size() == 2;
            },
            kOpenLimit))
            << state.capture().recorderMessage.get();
        environment.releaseState();
    }
    test::SimControl::reset();
}

TEST(ChannelSources, ASharedSourceStaysOnItsLowestChannel)
{
    TestAppEnvironment environment(TestAppEnvironment::Clock::qt);
    Camera stage = awCamera("Stage camera", 80, "Stage");
    stage.host = "127.0.0.9";
    AppState& state = environment.state();
    state.setCameras({stage});
    state.channelSourcesControl().setChannelSources({{2, VideoSource::ndi("Stage")}, {5, VideoSource::ndi("Stage")}});
    EXPECT_EQ(state.capture().channelSources.get(), (Sources {{2, VideoSource::ndi("Stage")}}));
    EXPECT_EQ(state.settings().reader.stringLists("channelSources"), (Rows {{"2", "ndi", "Stage"}}));
    const auto& channels = state.networkInputs().channels();
    ASSERT_EQ(channels.size(), 1u);
    EXPECT_EQ(channels.begin()->first, 2);
    EXPECT_EQ(channels.begin()->second->source(), NetworkSource::ndi("Stage", "127.0.0.9"));
}

// The keyring is never asked on the main thread: while its look-ups are held, adding a camera and
// assigning its RTSP stream return at once; the channel starts, signed in, once the keyring answers.
TEST(ChannelSources, ASignInIsReadOffTheMainThreadBeforeTheRTSPChannelStarts)
{
    test::GStreamerCamera rtsp;
    PALOMIR_REQUIRE_GSTREAMER_CAMERA(rtsp);
    TestAppEnvironment environment(TestAppEnvironment::Clock::qt);
    const Camera door = awCamera("Door", 80, rtsp.basicURL("/h264aac"));
    CameraCredentials::store(test::GStreamerCamera::kUser, test::GStreamerCamera::kPassword, door.id);
    // As in a fresh process: nothing of the keyring in memory yet.
    CameraCredentials::discardCache();
    PalomirSecretVault::discardCache();
    AppState& state = environment.state();

    environment.secrets().holdLookups();
    {
        test::LateRelease keyring([&environment] { environment.secrets().releaseLookups(); });
        state.setCameras({door});
        state.channelSourcesControl().setChannelSources({{0, VideoSource::rtsp(*door.streamURL)}});
        EXPECT_TRUE(keyring.movedOnInTime()) << "the main thread waited for the keyring";
    }
    EXPECT_TRUE(runEventsUntil([&] { return state.channelStatus().channelIsRunning(0); }));
}

TEST(ChannelSources, HTTPCamerasMoveToTheirRTSPStreamWhenItServes)
{
    test::GStreamerCamera rtsp;
    PALOMIR_REQUIRE_GSTREAMER_CAMERA(rtsp);
    test::LoopbackHTTPServer aw([](const test::LoopbackHTTPServer::Request&) {
        return test::LoopbackHTTPServer::reply("200 OK", "OID:AW-UE150");
    });
    CannedRTSPCamera noVideo(CannedRTSPCamera::describeReply("200 OK", "v=0\r\nm=audio 0 RTP/AVP 0\r\n"));
    TestAppEnvironment environment(TestAppEnvironment::Clock::qt);
    const Camera open = awCamera("Open", aw.port(), rtsp.openURL("/h264aac"));
    const Camera signIn = awCamera("Sign-in", aw.port(), rtsp.basicURL("/h264aac"));
    const Camera silent = awCamera("Silent", aw.port(), noVideo.url());
    AppState& state = environment.state();
    state.setCameras({open, signIn, silent});
    state.channelSourcesControl().setChannelSources({{0, VideoSource::httpCamera(open.id.string())},
                                                     {1, VideoSource::httpCamera(signIn.id.string())},
                                                     {2, VideoSource::httpCamera(silent.id.string())}});
    const Sources upgraded {{0, VideoSource::rtsp(open.streamURL.value())},
                            {1, VideoSource::rtsp(signIn.streamURL.value())},
                            {2, VideoSource::httpCamera(silent.id.string())}};
    ASSERT_TRUE(runEventsUntil([&] { return state.capture().channelSources.get() == upgraded && imagingRequests(aw) == 1; }));
    EXPECT_EQ(state.settings().reader.stringLists("channelSources"),
              (Rows {{"0", "rtsp", open.streamURL.value()}, {"1", "rtsp", signIn.streamURL.value()},
                     {"2", "http", silent.id.string()}}));
    EXPECT_EQ(noVideo.describes(), 1u);

    // The same camera on the same channel again probes nothing; moved, it probes once.
    state.channelSourcesControl().setChannelSources(upgraded);
    auto moved = upgraded;
    moved.erase(2);
    moved[3] = VideoSource::httpCamera(silent.id.string());
    state.channelSourcesControl().setChannelSources(moved);
    ASSERT_TRUE(runEventsUntil([&] { return imagingRequests(aw) == 2; }));
    EXPECT_EQ(noVideo.describes(), 2u);

    // A channel changed while its probe runs is left as the operator set it.
    CannedRTSPCamera slow(CannedRTSPCamera::describeReply("401 Unauthorized", ""));
    slow.hold();
    const Camera late = awCamera("Late", aw.port(), slow.url());
    state.setCameras({open, signIn, silent, late});
    auto probing = moved;
    probing[4] = VideoSource::httpCamera(late.id.string());
    state.channelSourcesControl().setChannelSources(probing);
    ASSERT_TRUE(runEventsUntil([&] { return slow.describes() == 1; }));
    probing[4] = VideoSource::ndi("Chosen meanwhile");
    state.channelSourcesControl().setChannelSources(probing);
    slow.release();
    ASSERT_TRUE(runEventsUntil([&] { return imagingRequests(aw) == 3; }));
    EXPECT_EQ(state.capture().channelSources.get().at(4), VideoSource::ndi("Chosen meanwhile"));
}

// The probe's own connection leaves a shared pipeline being torn down, where the channel's first
// DESCRIBE may meet 503. Each round begins once the last client's pipeline is gone.
TEST(ChannelSources, AnUpgradedChannelStartsRightAfterItsProbeOnASharedPipeline)
{
    constexpr auto kServerQuiet = std::chrono::milliseconds(500);
    test::GStreamerCamera rtsp;
    PALOMIR_REQUIRE_GSTREAMER_CAMERA(rtsp);
    test::LoopbackHTTPServer aw;
    TestAppEnvironment environment(TestAppEnvironment::Clock::qt);
    const Camera camera = awCamera("Shared", aw.port(), rtsp.openURL("/h264shared"));
    AppState& state = environment.state();
    state.setCameras({camera});
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(runEventsUntil([&] { return state.networkInputs().channels().empty(); }));
        std::this_thread::sleep_for(kServerQuiet);
        state.channelSourcesControl().setChannelSources({{0, VideoSource::httpCamera(camera.id.string())}});
        ASSERT_TRUE(runEventsUntil([&] {
            return state.capture().channelSources.get().at(0) == VideoSource::rtsp(*camera.streamURL) &&
                   state.channelStatus().channelIsRunning(0);
        }));
        EXPECT_TRUE(state.channelStatus().frame(0));
        EXPECT_EQ(state.channelStatus().channelFault(0), std::nullopt);
        state.channelSourcesControl().setChannelSources({});
    }
}

} // namespace
} // namespace palomir
