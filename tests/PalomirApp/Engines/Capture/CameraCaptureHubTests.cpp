#include "Engines/Capture/CameraCaptureHub.h"

#include "Engines/Capture/SyntheticCaptureBackend.h"
#include "MainLoop.h"
#include "Scheduling/ManualMainThreadScheduler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace palomir {
namespace {

using namespace std::chrono_literals;
using test::pumpUntil;
using Backend = SyntheticCaptureBackend;
using Hub = CameraCaptureHub;
using Failure = CaptureBackend::OpenFailure;
using Media = CapturePermissions::Media;
using Status = CapturePermissions::Status;

Backend::VideoDevice videoDevice(const std::string& id, const std::string& name, bool withSound = false,
                                 const std::string& manufacturer = "Acme", const std::string& model = "UVC 1")
{
    Backend::VideoDevice device;
    device.info = {id, name, manufacturer, model, false};
    if (withSound) {
        Backend::Tone tone;
        tone.framesPerSample = 480;
        device.sound = tone;
    }
    return device;
}

Backend::AudioDevice audioDevice(const std::string& id, const std::string& name, bool attachFails = false)
{
    Backend::AudioDevice device;
    device.info = {id, name, "", false};
    device.sound.framesPerSample = 480;
    device.attachFails = attachFails;
    return device;
}

// A hub on the synthetic backend with every permission granted, counting its published assignments.
class CameraCaptureHubTest : public testing::Test {
protected:
    CameraCaptureHubTest()
    {
        backend.syntheticPermissions().setStatus(Media::camera, Status::authorised);
        backend.syntheticPermissions().setStatus(Media::microphone, Status::authorised);
    }

    Hub& makeHub()
    {
        hub.emplace(backend, scheduler, [this] { return asleep; });
        QObject::connect(&*hub, &Hub::changed, [this](Hub::Published what) { ++assignments[what]; });
        return *hub;
    }

    std::string error(const std::string& id) const
    {
        const auto found = hub->errors().find(id);
        return found == hub->errors().end() ? "" : found->second;
    }

    // Lets posted main-thread work (backend notices, permission answers) run.
    static void pump() { QCoreApplication::sendPostedEvents(); }

    Backend backend;
    ManualMainThreadScheduler scheduler;
    std::chrono::nanoseconds asleep {};
    std::optional<Hub> hub;
    std::map<Hub::Published, int> assignments;
};

TEST_F(CameraCaptureHubTest, NumbersSharedNamesByIdentifierOrderAndDropsNumbersWhenThePairSplits)
{
    backend.connect(videoDevice("B1", "USB Video"));
    backend.connect(videoDevice("A7", "USB Video"));
    backend.connect(videoDevice("C3", "Desk Cam"));
    Hub& cameras = makeHub();
    cameras.refreshDevices();
    ASSERT_EQ(cameras.devices().size(), 3u);
    EXPECT_EQ(cameras.devices()[0].id, "B1"); // the platform's order is kept
    EXPECT_EQ(cameras.name("A7"), "USB Video #1");
    EXPECT_EQ(cameras.name("B1"), "USB Video #2");
    EXPECT_EQ(cameras.name("C3"), "Desk Cam");
    EXPECT_EQ(cameras.devices()[2].occurrence, std::nullopt);
    EXPECT_EQ(cameras.name("Z9"), "Camera");

    backend.disconnect("A7");
    cameras.refreshDevices();
    EXPECT_EQ(cameras.name("B1"), "USB Video");
    EXPECT_EQ(cameras.devices()[0].occurrence, std::nullopt);
}

TEST_F(CameraCaptureHubTest, NeverListsBlackmagicHardwareWhateverTheCase)
{
    const std::vector<std::pair<std::string, std::string>> blackmagic = {
        {"Blackmagic Design", "UVC"}, {"BLACKMAGIC", "x"}, {"Acme", "DeckLink Mini"}, {"Acme", "ultra DECKLINK 4k"}};
    for (std::size_t i = 0; i < blackmagic.size(); ++i)
        backend.connect(videoDevice("bm" + std::to_string(i), "Capture", false, blackmagic[i].first, blackmagic[i].second));
    backend.connect(videoDevice("w1", "Webcam", false, "Black Magic Optics", "Deck Link"));
    Hub& cameras = makeHub();
    cameras.refreshDevices();
    ASSERT_EQ(cameras.devices().size(), 1u);
    EXPECT_EQ(cameras.devices()[0].id, "w1");
}

TEST_F(CameraCaptureHubTest, ABurstOfEventsGivesOneScanAfterTheLastAndAnUnchangedScanAssignsNothing)
{
    Hub& cameras = makeHub();
    cameras.observe();
    backend.connect(videoDevice("v1", "Cam 1"));
    pump();
    scheduler.advance(100ms);
    backend.connect(videoDevice("v2", "Cam 2"));
    pump();
    scheduler.advance(299ms);
    EXPECT_EQ(assignments[Hub::Published::hasCompletedFirstScan], 0);
    scheduler.advance(1ms);
    EXPECT_EQ(assignments[Hub::Published::hasCompletedFirstScan], 1);
    EXPECT_EQ(assignments[Hub::Published::devices], 1);
    EXPECT_EQ(cameras.devices().size(), 2u);

    cameras.refreshDevices();
    EXPECT_EQ(assignments[Hub::Published::hasCompletedFirstScan], 2);
    EXPECT_EQ(assignments[Hub::Published::devices], 1);

    // A wake-up: the time asleep grows, and the next slow check schedules a scan.
    asleep += 30s;
    scheduler.advance(Hub::kWakeCheck + Hub::kRefreshDelay);
    EXPECT_EQ(assignments[Hub::Published::hasCompletedFirstScan], 3);
    scheduler.advance(Hub::kWakeCheck * 3);
    EXPECT_EQ(assignments[Hub::Published::hasCompletedFirstScan], 3);

    cameras.shutDown();
    backend.connect(videoDevice("v3", "Cam 3"));
    pump();
    scheduler.advance(1s);
    EXPECT_EQ(cameras.devices().size(), 2u);
}

TEST_F(CameraCaptureHubTest, EmptyReasonFollowsPermissionAndTheFirstScan)
{
    struct Case {
        Status status;
        std::optional<std::string> beforeScan;
        std::optional<std::string> afterScan;
    };
    const std::vector<Case> cases = {
        {Status::authorised, "Looking for cameras…", std::nullopt},
        {Status::notDetermined, "Waiting for camera permission.", "Waiting for camera permission."},
        {Status::denied, Hub::kCameraBlocked, Hub::kCameraBlocked},
        {Status::restricted, Hub::kCameraBlocked, Hub::kCameraBlocked},
    };
    for (const Case& c : cases) {
        backend.syntheticPermissions().setStatus(Media::camera, c.status);
        Hub& cameras = makeHub();
        EXPECT_EQ(cameras.emptyReason(), c.beforeScan);
        cameras.refreshDevices();
        EXPECT_EQ(cameras.emptyReason(), c.afterScan);
    }
    backend.connect(videoDevice("v1", "Cam"));
    hub->refreshDevices();
    EXPECT_EQ(hub->emptyReason(), std::nullopt);
}

TEST_F(CameraCaptureHubTest, OpensRunsAndDescribesADeviceAndUseDropsIt)
{
    backend.connect(videoDevice("v1", "Cam"));
    Hub& cameras = makeHub();
    cameras.setProgrammeChannelMap({{"v1", 3}});
    cameras.use({"v1", "gone"});
    EXPECT_EQ(error("gone"), Hub::kNoLongerConnected);
    EXPECT_EQ(error("v1"), "");
    EXPECT_EQ(cameras.format("v1"), "320×180 30.00");
    EXPECT_FALSE(cameras.carriesAudio("v1"));
    ASSERT_TRUE(pumpUntil([&] { return cameras.isRunning("v1") && cameras.framesWritten("v1") > 2; }));
    ASSERT_TRUE(cameras.frame("v1"));
    EXPECT_TRUE(cameras.audioLevels("v1").empty());

    cameras.use({});
    EXPECT_FALSE(cameras.isRunning("v1"));
    EXPECT_FALSE(cameras.frame("v1"));
    EXPECT_EQ(cameras.framesWritten("v1"), 0u);
    // A failed device's error stays until it is opened again.
    EXPECT_EQ(error("gone"), Hub::kNoLongerConnected);

    EXPECT_EQ(Hub::describe({0, 1080, 30}), "No signal");
    EXPECT_EQ(Hub::describe({1920, 1080, 0}), "1920×1080");
}

TEST_F(CameraCaptureHubTest, BusyAndFailedInputsGiveTheirTexts)
{
    backend.connect(videoDevice("busy", "Busy Cam"));
    backend.connect(videoDevice("bad", "Bad Cam"));
    backend.setBusy("busy", true);
    backend.failInput("bad", {Failure::Kind::inputFailed, "The device could not be read.", -5}, 1);
    Hub& cameras = makeHub();
    cameras.use({"busy", "bad"});
    EXPECT_EQ(error("busy"), "Busy Cam is in use by another application.");
    EXPECT_EQ(error("bad"), "The device could not be read.");
    EXPECT_FALSE(cameras.isRunning("bad"));
    scheduler.advance(5s); // a device without sound of its own is not retried
    EXPECT_EQ(error("bad"), "The device could not be read.");
}

TEST_F(CameraCaptureHubTest, AMuxedDeviceRetriesItsSoundOnceUntilItOpensAgain)
{
    backend.connect(videoDevice("m1", "Mux Cam", true));
    backend.failInput("m1", {Failure::Kind::inputFailed, "no sound", 19}, 2);
    Hub& cameras = makeHub();
    cameras.use({"m1"});
    EXPECT_EQ(error("m1"), "Retrying Mux Cam's audio…");
    scheduler.advance(499ms);
    EXPECT_EQ(error("m1"), "Retrying Mux Cam's audio…");
    scheduler.advance(1ms);
    EXPECT_EQ(error("m1"), "Mux Cam's audio would not open (ALSA error 19; microphone permission: granted). Check that "
                           "no other application holds the audio device and that your account may use sound devices (on "
                           "most systems, membership of the “audio” group), then try again.");
    scheduler.advance(5s);
    EXPECT_FALSE(cameras.isRunning("m1"));

    cameras.use({"m1"});
    EXPECT_EQ(error("m1"), "");
    EXPECT_TRUE(cameras.carriesAudio("m1"));
    EXPECT_EQ(cameras.audioName("m1"), std::nullopt);
    cameras.use({});
    backend.failInput("m1", {Failure::Kind::inputFailed, "no sound", 19}, 1);
    cameras.use({"m1"});
    EXPECT_EQ(error("m1"), "Retrying Mux Cam's audio…");
    scheduler.advance(500ms);
    EXPECT_EQ(error("m1"), "");
    EXPECT_TRUE(cameras.carriesAudio("m1"));

    // A retry still waiting at shut-down does not reopen the device.
    cameras.use({});
    backend.failInput("m1", {Failure::Kind::inputFailed, "no sound", 19}, 1);
    cameras.use({"m1"});
    cameras.shutDown();
    scheduler.advance(1s);
    EXPECT_FALSE(cameras.isRunning("m1"));
    EXPECT_EQ(error("m1"), "Retrying Mux Cam's audio…");
}

TEST_F(CameraCaptureHubTest, PinnedPairedAndFailingAudioSources)
{
    backend.connect(videoDevice("usb-1:Video", "Cam"));
    backend.connect(audioDevice("usb-1:Audio", "Cam Mic"));
    backend.connect(audioDevice("desk", "Desk Mic"));
    backend.connect(audioDevice("flaky", "Flaky Mic", true));
    backend.connect(videoDevice("lonely", "Lonely Cam"));
    Hub& cameras = makeHub();

    // Without a pin the identifier twin pairs.
    cameras.use({"usb-1:Video"});
    EXPECT_EQ(cameras.audioName("usb-1:Video"), "Cam Mic");
    EXPECT_TRUE(cameras.carriesAudio("usb-1:Video"));

    // A pin that is connected takes effect at once on an idle device.
    cameras.setAudioPin("usb-1:Video", "Desk Mic");
    EXPECT_EQ(cameras.audioPins().at("usb-1:Video"), "Desk Mic");
    EXPECT_EQ(cameras.audioName("usb-1:Video"), "Desk Mic");

    // A pin that is not connected is passed over for the pairing.
    cameras.setAudioPin("usb-1:Video", "Missing Mic");
    EXPECT_EQ(cameras.audioName("usb-1:Video"), "Cam Mic");
    EXPECT_EQ(error("usb-1:Video"), "");

    // A pin that fails to attach, or nothing to attach at all: open with the pin text.
    cameras.setAudioPin("usb-1:Video", "Flaky Mic");
    EXPECT_EQ(cameras.audioName("usb-1:Video"), std::nullopt);
    EXPECT_EQ(error("usb-1:Video"), Hub::kPinFailed);
    EXPECT_TRUE(pumpUntil([&] { return cameras.isRunning("usb-1:Video"); }));
    cameras.setAudioPin("lonely", "Missing Mic");
    cameras.use({"usb-1:Video", "lonely"});
    EXPECT_EQ(error("lonely"), Hub::kPinFailed);
    EXPECT_FALSE(cameras.carriesAudio("lonely"));

    cameras.setAudioPin("usb-1:Video", std::nullopt);
    EXPECT_FALSE(cameras.audioPins().contains("usb-1:Video"));
    EXPECT_EQ(cameras.audioName("usb-1:Video"), "Cam Mic");
}

TEST_F(CameraCaptureHubTest, CameraPermissionAnswers)
{
    struct Case {
        Status answer;
        std::string error;
        bool opened;
    };
    const std::vector<Case> cases = {
        {Status::authorised, "", true},
        {Status::denied, Hub::kCameraBlocked, false},
        {Status::restricted, Hub::kCameraBlocked, false},
        {Status::notDetermined, Hub::kCameraNotAsked, false},
    };
    backend.connect(videoDevice("v1", "Cam"));
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.answer));
        backend.syntheticPermissions().setStatus(Media::camera, Status::notDetermined);
        Hub& cameras = makeHub();
        cameras.use({"v1"});
        EXPECT_EQ(error("v1"), Hub::kWaitingForCamera);
        EXPECT_FALSE(cameras.isRunning("v1"));
        backend.syntheticPermissions().answer(Media::camera, c.answer);
        pump();
        EXPECT_EQ(cameras.authorization(), c.answer);
        EXPECT_EQ(error("v1"), c.error);
        EXPECT_EQ(cameras.format("v1").has_value(), c.opened);
    }
}

TEST_F(CameraCaptureHubTest, MicrophonePermissionReopensWhateverTheAnswer)
{
    backend.connect(videoDevice("m1", "Mux Cam", true));
    backend.connect(videoDevice("quiet", "Quiet Cam"));
    for (const Status answer : {Status::authorised, Status::denied}) {
        backend.syntheticPermissions().setStatus(Media::microphone, Status::notDetermined);
        Hub& cameras = makeHub();
        cameras.use({"m1", "quiet"});
        EXPECT_EQ(error("m1"), Hub::kWaitingForMicrophone);
        EXPECT_EQ(error("quiet"), ""); // no sound to ask for
        EXPECT_TRUE(cameras.format("quiet").has_value());
        backend.syntheticPermissions().answer(Media::microphone, answer);
        pump();
        EXPECT_EQ(error("m1"), "");
        EXPECT_TRUE(cameras.carriesAudio("m1"));
    }
}

TEST_F(CameraCaptureHubTest, RequestAccessAsksOnceAndTheAnswerOpensNothing)
{
    backend.connect(videoDevice("v1", "Cam"));
    backend.syntheticPermissions().setStatus(Media::camera, Status::notDetermined);
    Hub& cameras = makeHub();
    cameras.requestAccessIfNeeded();
    cameras.requestAccessIfNeeded();
    EXPECT_EQ(backend.syntheticPermissions().requestCount(Media::camera), 1);
    backend.syntheticPermissions().answer(Media::camera, Status::authorised);
    pump();
    EXPECT_EQ(cameras.authorization(), Status::authorised);
    EXPECT_TRUE(cameras.devices().empty());
    EXPECT_FALSE(cameras.format("v1").has_value());
}

TEST_F(CameraCaptureHubTest, ShutDownWithoutAWatchStopsAndDropsTheSessions)
{
    backend.connect(videoDevice("v1", "Cam"));
    Hub& cameras = makeHub();
    cameras.use({"v1"});
    ASSERT_TRUE(pumpUntil([&] { return cameras.isRunning("v1"); }));
    cameras.shutDown();
    EXPECT_FALSE(cameras.isRunning("v1"));
    EXPECT_FALSE(cameras.format("v1").has_value());
    EXPECT_FALSE(cameras.isObserving());
}

} // namespace
} // namespace palomir
