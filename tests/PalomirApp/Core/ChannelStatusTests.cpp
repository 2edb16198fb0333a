// The per-channel queries, labels, audio pins and choices on the application state, against the
// running hubs: the GStreamer RTSP camera (with sign-in) and synthetic USB devices.
#include "Camera/CameraCredentials.h"
#include "Core/AppState.h"
#include "Core/ChannelSourcesControl.h"
#include "Core/ChannelStatus.h"
#include "Core/PictureWatch.h"
#include "Engines/Capture/CameraCaptureHub.h"
#include "Engines/Capture/NetworkCaptureHub.h"
#include "Engines/Capture/RecorderEngine.h"
#include "Engines/Program/ProgramCompositor.h"
#include "PalomirMediaCore.h"
#include "TestSupport/App/TestAppEnvironment.h"
#include "TestSupport/GStreamerCamera.h"
#include "TestSupport/MainLoop.h"
#include "TestSupport/MediaCore/SimControl.h"

#include <gtest/gtest.h>

namespace palomir {
namespace {

using test::runEventsUntil;
using test::TestAppEnvironment;
using Rows = std::vector<std::vector<std::string>>;
using Media = CapturePermissions::Media;

// Authorised synthetic USB devices: two of one name, the second with its own sound.
void connectUSBDevices(TestAppEnvironment& environment)
{
    environment.capture().syntheticPermissions().setStatus(Media::camera, CapturePermissions::Status::authorised);
    environment.capture().syntheticPermissions().setStatus(Media::microphone, CapturePermissions::Status::authorised);
    SyntheticCaptureBackend::VideoDevice plain;
    plain.info = {"usb-a", "Cam Link", "Elgato", "4K", false};
    SyntheticCaptureBackend::VideoDevice withSound = plain;
    withSound.info.id = "usb-b";
    withSound.sound = SyntheticCaptureBackend::Tone {};
    environment.capture().connect(plain);
    environment.capture().connect(withSound);
}

TEST(ChannelStatus, QueriesAskTheEngineThatCapturesTheChannel)
{
    test::GStreamerCamera rtsp;
    PALOMIR_REQUIRE_GSTREAMER_CAMERA(rtsp);
    TestAppEnvironment environment(TestAppEnvironment::Clock::qt);
    connectUSBDevices(environment);
    Camera camera;
    camera.id = UUID::random();
    camera.name = "Door";
    camera.host = "127.0.0.1";
    camera.streamURL = rtsp.basicURL("/h264aac");
    // The RTSP channel signs in with the sign-in of the camera streaming there.
    CameraCredentials::store(test::GStreamerCamera::kUser, test::GStreamerCamera::kPassword, camera.id);
    AppState& state = environment.state();
    state.setCameras({camera});
    state.channelSourcesControl().setChannelSources({{0, VideoSource::rtsp(*camera.streamURL)},
                                                     {1, VideoSource::camera("usb-b")},
                                                     {2, VideoSource::deckLink(0)},
                                                     {4, VideoSource::camera("usb-gone")}});
    auto& status = state.channelStatus();
    ASSERT_TRUE(runEventsUntil([&] { return status.channelIsRunning(0) && status.channelIsRunning(1); }));
    EXPECT_EQ(status.channelFormat(0), "320\u00d7240");
    EXPECT_EQ(status.channelFormat(1), "320\u00d7180 30.00");
    EXPECT_TRUE(status.frame(0));
    EXPECT_TRUE(status.frame(1));
    ASSERT_TRUE(runEventsUntil([&] { return status.channelHasAudio(0) && status.channelHasAudio(1); }));
    for (int channel : {0, 1}) {
        ASSERT_TRUE(runEventsUntil([&] {
            const auto levels = status.channelAudioLevels(channel);
            return levels.size() == 2 && levels[0] > 0.f;
        })) << channel;
    }
    EXPECT_EQ(status.channelFault(0), std::nullopt);
    // The compositor's channel pictures are these, until the state is gone.
    auto channelFrames = state.compositor().channelFrames;
    // The hub's own buffer, not a copy (a picture may land between two reads, so a few are tried).
    EXPECT_TRUE(runEventsUntil([&] {
        const auto provided = channelFrames(1);
        return provided && provided.get() == state.cameraInputs().frame("usb-b").get();
    }));

    // A DeckLink channel outside a prepared group, and a channel without a source.
    for (int channel : {2, 3}) {
        EXPECT_FALSE(status.frame(channel)) << channel;
        EXPECT_FALSE(status.channelIsRunning(channel));
        EXPECT_EQ(status.channelFormat(channel), std::nullopt);
        EXPECT_EQ(status.channelFault(channel), std::nullopt);
        EXPECT_FALSE(status.channelHasAudio(channel));
        EXPECT_TRUE(status.channelAudioLevels(channel).empty());
    }

    // A device that has gone stays assigned; the hub's fault for it is the channel's.
    EXPECT_EQ(state.capture().channelSources.get().count(4), 1u);
    EXPECT_EQ(status.channelFault(4), std::string(CameraCaptureHub::kNoLongerConnected));
    EXPECT_FALSE(status.channelIsRunning(4));

    environment.releaseState();
    EXPECT_FALSE(channelFrames(1));
}

TEST(ChannelStatus, LabelsAndChannelLists)
{
    TestAppEnvironment environment;
    connectUSBDevices(environment);
    AppState& state = environment.state();
    state.channelSourcesControl().setChannelCount(4);
    state.channelSourcesControl().setChannelSources(
        {{0, VideoSource::camera("usb-a")}, {2, VideoSource::camera("usb-b")}, {3, VideoSource::ndi("Cam A/B: wide")}});
    state.switcher().switcherChannels.set({2});
    state.channelSourcesControl().setChannelCount(4);
    auto& status = state.channelStatus();
    EXPECT_EQ(status.activeChannels(), (std::vector<int> {0, 2, 3}));
    EXPECT_EQ(status.availableChannels(), (std::vector<int> {0, 3}));
    // Two devices of one name: numbered here, plain in the source picker.
    EXPECT_EQ(status.sourceLabel(VideoSource::camera("usb-a")), "Cam Link #1 (camera)");
    EXPECT_EQ(status.sourceLabel(VideoSource::camera("usb-b")), "Cam Link #2 (camera)");
    EXPECT_EQ(status.sourceLabel(ProgramCompositor::Source::channel(3)), "Cam A/B: wide (NDI)");
    std::vector<std::string> offered;
    for (const auto& entry : state.channelSourcesControl().availableSources())
        offered.push_back(entry.label);
    EXPECT_EQ(offered, (std::vector<std::string> {"Cam Link (camera)", "Cam Link (camera)"}));
}

TEST(ChannelStatus, AudioPinsAndChoicesAreStored)
{
    TestAppEnvironment environment;
    connectUSBDevices(environment);
    AppState& state = environment.state();
    state.channelSourcesControl().setChannelSources({{0, VideoSource::camera("usb-a")}, {1, VideoSource::camera("usb-b")},
                                                     {2, VideoSource::ndi("Stage")}});
    auto& status = state.channelStatus();
    status.setCameraAudioPin(0, "Desk mic");
    status.setCameraAudioPin(1, "Lapel");
    status.setCameraAudioPin(2, "Ignored");
    EXPECT_EQ(status.cameraAudioPin(0), "Desk mic");
    EXPECT_EQ(status.cameraAudioPin(2), std::nullopt);
    EXPECT_EQ(state.settings().reader.stringLists("cameraAudioPins"), (Rows {{"usb-a", "Desk mic"}, {"usb-b", "Lapel"}}));
    status.setCameraAudioPin(0, "");
    EXPECT_EQ(status.cameraAudioPin(0), std::nullopt);
    EXPECT_EQ(state.settings().reader.stringLists("cameraAudioPins"), (Rows {{"usb-b", "Lapel"}}));

    auto binding = status.channelAudioBinding(2);
    EXPECT_EQ(binding.get(), "");
    binding.set("Desk mic");
    EXPECT_EQ(binding.get(), "Desk mic");
    EXPECT_EQ(state.settings().reader.stringLists("channelAudioSources"), (Rows {{"2", "Desk mic"}}));
    binding.set("");
    EXPECT_TRUE(state.capture().channelAudioSources.get().empty());
    EXPECT_EQ(state.settings().reader.stringLists("channelAudioSources"), Rows {});

    // The next start restores the pins with the sources.
    environment.releaseState();
    AppState& again = environment.state();
    EXPECT_EQ(again.cameraInputs().audioPins(), (std::map<std::string, std::string> {{"usb-b", "Lapel"}}));
    EXPECT_EQ(again.channelStatus().cameraAudioPin(1), "Lapel");
}

TEST(PictureWatch, AChannelIsStillOnceItsCountHasNotMovedForASecondOrItsCardSaysSo)
{
    using namespace std::chrono_literals;
    using Readings = std::vector<PictureWatch::Reading>;
    const auto card = VideoSource::deckLink(0);
    const auto usb = VideoSource::camera("usb-a");
    const PictureWatch::Instant start {};
    PictureWatch watch;
    // Read for the first time: the wait starts now, pictures or none.
    EXPECT_EQ(watch.update(Readings {{0, card, 10}, {1, usb, 0}}, start), std::set<int> {});
    EXPECT_EQ(watch.update(Readings {{0, card, 20}, {1, usb, 0}}, start + 900ms), std::set<int> {});
    // Channel 1 never had a picture; channel 0's last came at 900 ms.
    EXPECT_EQ(watch.update(Readings {{0, card, 20}, {1, usb, 0}}, start + 1000ms), std::set<int> {1});
    EXPECT_EQ(watch.update(Readings {{0, card, 20}, {1, usb, 0}}, start + 1900ms), (std::set<int> {0, 1}));
    // A picture clears it at once; another source on the channel starts its wait afresh, its count
    // as it stands.
    EXPECT_EQ(watch.update(Readings {{0, card, 21}, {1, VideoSource::camera("usb-b"), 0}}, start + 2000ms),
              std::set<int> {});
    EXPECT_EQ(watch.update(Readings {{0, card, 21}, {1, VideoSource::camera("usb-b"), 0}}, start + 3000ms),
              (std::set<int> {0, 1}));
    // A channel no longer read is forgotten: back, it starts again.
    EXPECT_EQ(watch.update(Readings {{0, card, 21}}, start + 3100ms), std::set<int> {0});
    EXPECT_EQ(watch.update(Readings {{0, card, 21}, {1, VideoSource::camera("usb-b"), 0}}, start + 3200ms),
              std::set<int> {0});
    // A card that flags its signal gone is still at once, without the wait; its next picture clears it.
    EXPECT_EQ(watch.update(Readings {{0, card, 22}, {1, usb, 5}}, start + 4000ms), std::set<int> {});
    EXPECT_EQ(watch.update(Readings {{0, card, 22, true}, {1, usb, 6}}, start + 4100ms), std::set<int> {0});
    EXPECT_EQ(watch.update(Readings {{0, card, 23}, {1, usb, 7}}, start + 4200ms), std::set<int> {});
}

// A capture-card input whose signal goes is published without a picture within 2 s, beside a USB
// device that delivers; its pictures back, the mark goes.
TEST(ChannelStatus, ChannelsWhosePicturesStopArePublished)
{
    using namespace std::chrono_literals;
    test::SimControl::reset();
    const int input =
        test::SimControl::addDevice({{"topologicalID", 1}, {"subDeviceIndex", 0}, {"displayName", "Sim In 1"}});
    TestAppEnvironment environment(TestAppEnvironment::Clock::qt);
    environment.deckLinkProbes().devices = &RecorderEngine::scanDevices;
    environment.deckLinkProbes().driver = &palomirmc_driver_present;
    connectUSBDevices(environment);
    AppState& state = environment.state();
    ASSERT_TRUE(runEventsUntil([&] { return state.capture().devices.get().size() == 1; }));
    state.channelSourcesControl().setChannelSources({{0, VideoSource::deckLink(0)}, {1, VideoSource::camera("usb-a")}});
    const auto& marked = state.capture().noSignalChannels;
    ASSERT_TRUE(runEventsUntil(
        [&] {
            return state.capture().recorderState.get() == PALOMIR_RECORDER_READY && state.channelStatus().frame(0)
                && marked.get().empty();
        },
        30s))
        << state.capture().recorderMessage.get();

    test::SimControl::set(input, {{"signal", false}});
    const auto lost = std::chrono::steady_clock::now();
    ASSERT_TRUE(runEventsUntil([&] { return marked.get() == std::set<int> {0}; }, 5s));
    EXPECT_LT(std::chrono::steady_clock::now() - lost, 2s);
    EXPECT_EQ(state.channelStatus().pictureMark(0), "No signal");
    EXPECT_EQ(state.channelStatus().pictureMark(1), std::nullopt);
    test::SimControl::set(input, {{"signal", true}});
    EXPECT_TRUE(runEventsUntil([&] { return marked.get().empty(); }, 5s));
    EXPECT_EQ(state.channelStatus().pictureMark(0), std::nullopt);
    environment.releaseState();
    test::SimControl::reset();
}

// A network camera that went away is marked as being reconnected, though its pictures have
// stopped too: it is coming back by itself, which "No signal" would not tell.
TEST(ChannelStatus, ACameraBeingReconnectedIsMarkedSoRatherThanNoSignal)
{
    using namespace std::chrono_literals;
    test::GStreamerCamera rtsp;
    PALOMIR_REQUIRE_GSTREAMER_CAMERA(rtsp);
    TestAppEnvironment environment(TestAppEnvironment::Clock::qt);
    AppState& state = environment.state();
    state.channelSourcesControl().setChannelSources({{0, VideoSource::rtsp(rtsp.openURL("/h264aac"))}});
    const auto& status = state.channelStatus();
    ASSERT_TRUE(runEventsUntil([&] { return status.channelIsRunning(0); }, 30s));
    EXPECT_EQ(status.pictureMark(0), std::nullopt);

    rtsp.stop();
    ASSERT_TRUE(
        runEventsUntil([&] { return status.channelHasNoSignal(0) && state.networkInputs().isReconnecting(0); }, 30s));
    EXPECT_EQ(status.pictureMark(0), NetworkCaptureHub::kReconnecting);
}

} // namespace
} // namespace palomir
