/*
 * Exercises a camera hub on a synthetic backend and a hand-advanced scheduler, so device scans,
 * permissions, retries and recordings are checked without real hardware. Two clocks matter:
 * scheduler.advance moves the hub's own timers, while pumpUntil lets real time pass for pictures
 * to arrive and files to finish. Backend notices and permission answers are posted to the main
 * thread, so a test pumps before it looks at their effect. The recording fixture adds a temporary
 * home, and its tests wait for a first picture before starting a take, then read the files back
 * with ffprobe.
 */
#include "Engines/Capture/CameraCaptureHub.h"

#include "CaptureTakeSpan.h"
#include "Engines/Capture/SyntheticCaptureBackend.h"
#include "Scheduling/ManualMainThreadScheduler.h"
#include "TestSupport/Ffprobe.h"
#include "TestSupport/MainLoop.h"
#include "TestSupport/TempHome.h"

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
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
using test::Ffprobe;

Backend::VideoDevice videoDevice(const std::string& id, const std::string& name, bool withSound = false,
                                 const std::string& manufacturer = "Acme", const std::string& model = "UVC 1")
{
    Backend::VideoDevice device;
    device.info = {id, name, manufacturer, model, false};
    // A tone makes this a device with sound of its own. The hub then asks for the microphone
    // before opening it and retries once after a failed input; a device without a tone gets
    // neither.
    if (withSound) {
        Backend::Tone tone;
        tone.framesPerSample = 480;
        device.sound = tone;
    }
    return device;
}

// With attachFails set the device is still listed and can be pinned by name, but attaching it to a
// camera's session fails.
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
    // Granted before any hub exists; a test that needs another status sets it before it calls
    // makeHub.
    CameraCaptureHubTest()
    {
        backend.syntheticPermissions().setStatus(Media::camera, Status::authorised);
        backend.syntheticPermissions().setStatus(Media::microphone, Status::authorised);
    }

    // emplace destroys the hub held before, so a loop gets a fresh one for each case while the
    // backend, its devices and the scheduler carry over. The assignment counts are not reset
    // either.
    Hub& makeHub()
    {
        // The hub is given a function, not a value, so a test can lengthen the time asleep after
        // the hub is built.
        hub.emplace(backend, scheduler, [this] { return asleep; });
        // Without a context object the slot runs directly inside the emission, so the counts are
        // already up to date when the hub call that published returns.
        QObject::connect(&*hub, &Hub::changed, [this](Hub::Published what) { ++assignments[what]; });
        return *hub;
    }

    // Gives an empty string for a device with no entry, so comparing with "" means that no error
    // is shown. A hub must have been made first.
    std::string error(const std::string& id) const
    {
        const auto found = hub->errors().find(id);
        return found == hub->errors().end() ? "" : found->second;
    }

    // Lets posted main-thread work (backend notices, permission answers) run.
    static void pump() { QCoreApplication::sendPostedEvents(); }

    // Members are destroyed in reverse order, so the backend and the scheduler outlive the hub
    // that was built on them.
    Backend backend;
    ManualMainThreadScheduler scheduler;
    std::chrono::nanoseconds asleep {};
    std::optional<Hub> hub;
    // Reading a key not yet counted inserts zero, which is why a test can expect 0 before the
    // first scan.
    std::map<Hub::Published, int> assignments;
};

TEST_F(CameraCaptureHubTest, NumbersSharedNamesByIdentifierOrderAndDropsNumbersWhenThePairSplits)
{
    // B1 is connected before A7 to tell the two orders apart: the list keeps B1 first, while the
    // numbers go by identifier, A7 taking #1 and B1 #2.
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
    // An identifier that is not listed falls back to a plain name instead of failing; a recording
    // of an unlisted device is named the same way.
    EXPECT_EQ(cameras.name("Z9"), "Camera");

    backend.disconnect("A7");
    cameras.refreshDevices();
    // The number goes at the next refresh, because only one device now bears the name.
    EXPECT_EQ(cameras.name("B1"), "USB Video");
    EXPECT_EQ(cameras.devices()[0].occurrence, std::nullopt);
}

TEST_F(CameraCaptureHubTest, NeverListsBlackmagicHardwareWhateverTheCase)
{
    // Each row has the telling word in just one of maker and model, in varying case, so a match in
    // either field alone must hide the device.
    const std::vector<std::pair<std::string, std::string>> blackmagic = {
        {"Blackmagic Design", "UVC"}, {"BLACKMAGIC", "x"}, {"Acme", "DeckLink Mini"}, {"Acme", "ultra DECKLINK 4k"}};
    for (std::size_t i = 0; i < blackmagic.size(); ++i)
        backend.connect(videoDevice("bm" + std::to_string(i), "Capture", false, blackmagic[i].first, blackmagic[i].second));
    // The same words split by a space do not match, so this device must stay listed.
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
    // The second event restarts the delay. At this point 399 ms have passed since the first event
    // but only 299 ms since the second, so no scan has run; the next millisecond completes the 300
    // ms.
    scheduler.advance(299ms);
    EXPECT_EQ(assignments[Hub::Published::hasCompletedFirstScan], 0);
    scheduler.advance(1ms);
    EXPECT_EQ(assignments[Hub::Published::hasCompletedFirstScan], 1);
    EXPECT_EQ(assignments[Hub::Published::devices], 1);
    EXPECT_EQ(cameras.devices().size(), 2u);

    // An explicit refresh scans at once. The first-scan flag is assigned again on each scan, so
    // its count serves here as a scan counter, while the device list is assigned only when it
    // differs.
    cameras.refreshDevices();
    EXPECT_EQ(assignments[Hub::Published::hasCompletedFirstScan], 2);
    EXPECT_EQ(assignments[Hub::Published::devices], 1);

    // A wake-up: the time asleep grows, and the next slow check schedules a scan.
    asleep += 30s;
    // One check interval lets the hub notice that the time asleep grew from 0 to 30 s, and the
    // refresh delay then lets the scan it scheduled run.
    scheduler.advance(Hub::kWakeCheck + Hub::kRefreshDelay);
    EXPECT_EQ(assignments[Hub::Published::hasCompletedFirstScan], 3);
    // Three more checks find the time asleep unchanged, so they schedule nothing.
    scheduler.advance(Hub::kWakeCheck * 3);
    EXPECT_EQ(assignments[Hub::Published::hasCompletedFirstScan], 3);

    cameras.shutDown();
    backend.connect(videoDevice("v3", "Cam 3"));
    pump();
    // A full second is well past the 300 ms delay, so a scan still scheduled after shut-down would
    // have listed the third camera.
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
    // A missing permission outranks the state of the scan, so its text is the same before and
    // after. Only with permission does the reason change, from looking to none, even though no
    // camera was found.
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
    // The hub left from the last case still has restricted permission; one listed device is enough
    // to drop the reason.
    backend.connect(videoDevice("v1", "Cam"));
    hub->refreshDevices();
    EXPECT_EQ(hub->emptyReason(), std::nullopt);
}

TEST_F(CameraCaptureHubTest, OpensRunsAndDescribesADeviceAndUseDropsIt)
{
    backend.connect(videoDevice("v1", "Cam"));
    Hub& cameras = makeHub();
    cameras.setProgrammeChannelMap({{"v1", 3}});
    // use takes the whole set of wanted devices. An unknown one gets its own error and does not
    // keep the others from opening.
    cameras.use({"v1", "gone"});
    EXPECT_EQ(error("gone"), Hub::kNoLongerConnected);
    EXPECT_EQ(error("v1"), "");
    // The format is known as soon as the device is open, whereas running and the frame count need
    // real time and are waited for below.
    EXPECT_EQ(cameras.format("v1"), "320×180 30.00");
    EXPECT_FALSE(cameras.carriesAudio("v1"));
    ASSERT_TRUE(pumpUntil([&] { return cameras.isRunning("v1") && cameras.framesDelivered("v1") > 2; }));
    ASSERT_TRUE(cameras.frame("v1"));
    EXPECT_TRUE(cameras.audioLevels("v1").empty());

    // An empty set closes every device, and the last picture and the frame count go with the
    // session.
    cameras.use({});
    EXPECT_FALSE(cameras.isRunning("v1"));
    EXPECT_FALSE(cameras.frame("v1"));
    EXPECT_EQ(cameras.framesDelivered("v1"), 0u);
    // A failed device's error stays until it is opened again.
    EXPECT_EQ(error("gone"), Hub::kNoLongerConnected);

    // A zero width alone means no signal, whatever the height and rate; a zero rate only leaves
    // the rate out of the text.
    EXPECT_EQ(Hub::describe({0, 1080, 30}), "No signal");
    EXPECT_EQ(Hub::describe({1920, 1080, 0}), "1920×1080");
}

TEST_F(CameraCaptureHubTest, BusyAndFailedInputsGiveTheirTexts)
{
    backend.connect(videoDevice("busy", "Busy Cam"));
    backend.connect(videoDevice("bad", "Bad Cam"));
    backend.setBusy("busy", true);
    // The last argument is how many opens fail. With 1, a second attempt would succeed and clear
    // the error, so the text still standing after 5 s shows that no retry was made.
    backend.failInput("bad", {Failure::Kind::inputFailed, "The device could not be read.", -5}, 1);
    backend.connect(videoDevice("refused", "Refused Cam", true));
    backend.failInput("refused", {Failure::Kind::accessDenied, "Permission denied", 13}, 1);
    Hub& cameras = makeHub();
    cameras.use({"busy", "bad", "refused"});
    EXPECT_EQ(error("busy"), "Busy Cam is in use by another application.");
    EXPECT_EQ(error("bad"), "The device could not be read.");
    // Refused by the system even for a device with sound of its own: blocked, not retried.
    EXPECT_EQ(error("refused"), Hub::kCameraBlocked);
    EXPECT_FALSE(cameras.isRunning("bad"));
    scheduler.advance(5s); // a device without sound of its own is not retried
    EXPECT_EQ(error("bad"), "The device could not be read.");
    EXPECT_EQ(error("refused"), Hub::kCameraBlocked);
}

TEST_F(CameraCaptureHubTest, AMuxedDeviceRetriesItsSoundOnceUntilItOpensAgain)
{
    backend.connect(videoDevice("m1", "Mux Cam", true));
    // Two failures use up the first open and the single retry 500 ms later, so the third open,
    // asked for by the caller, succeeds.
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
    // Long enough for further retries if there were any; the device stays closed until use is
    // called again.
    scheduler.advance(5s);
    EXPECT_FALSE(cameras.isRunning("m1"));

    cameras.use({"m1"});
    EXPECT_EQ(error("m1"), "");
    EXPECT_TRUE(cameras.carriesAudio("m1"));
    // The sound comes from the device itself, so there is no separate audio device to name.
    EXPECT_EQ(cameras.audioName("m1"), std::nullopt);
    cameras.use({});
    // The successful open above renewed the right to one retry, so this single failure is cured by
    // it after 500 ms.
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
    // Shut-down leaves the text as it was; an empty one here would mean the waiting retry had run.
    EXPECT_EQ(error("m1"), "Retrying Mux Cam's audio…");
}

TEST_F(CameraCaptureHubTest, PinnedPairedAndFailingAudioSources)
{
    // The two identifiers differ only after the colon, and that makes them twins for the pairing.
    // The desk microphone has no such twin.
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
    // This camera has no twin, so a missing pin leaves nothing to fall back on and is reported,
    // unlike the same pin on the paired camera above.
    cameras.setAudioPin("lonely", "Missing Mic");
    cameras.use({"usb-1:Video", "lonely"});
    EXPECT_EQ(error("lonely"), Hub::kPinFailed);
    EXPECT_FALSE(cameras.carriesAudio("lonely"));

    // Clearing the pin removes its entry and returns the camera to its twin.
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
        // Reset for each case, because the answer given in the case before is kept by the backend.
        backend.syntheticPermissions().setStatus(Media::camera, Status::notDetermined);
        Hub& cameras = makeHub();
        cameras.use({"v1"});
        EXPECT_EQ(error("v1"), Hub::kWaitingForCamera);
        EXPECT_FALSE(cameras.isRunning("v1"));
        // The answer is only posted here; the hub learns of it in the pump that follows, and then
        // opens the device or replaces the waiting text.
        backend.syntheticPermissions().answer(Media::camera, c.answer);
        pump();
        EXPECT_EQ(cameras.authorization(), c.answer);
        EXPECT_EQ(error("v1"), c.error);
        // The format tells whether the device was opened without waiting for it to deliver a
        // picture.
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
        // Holds after a denial as well: the hub reopens the device with its sound and does not use
        // the answer to leave the sound out.
        EXPECT_TRUE(cameras.carriesAudio("m1"));
    }
}

TEST_F(CameraCaptureHubTest, RequestAccessAsksOnceAndTheAnswerOpensNothing)
{
    backend.connect(videoDevice("v1", "Cam"));
    backend.syntheticPermissions().setStatus(Media::camera, Status::notDetermined);
    Hub& cameras = makeHub();
    cameras.requestAccessIfNeeded();
    // The first request is still unanswered, so the second must not ask the user again.
    cameras.requestAccessIfNeeded();
    EXPECT_EQ(backend.syntheticPermissions().requestCount(Media::camera), 1);
    backend.syntheticPermissions().answer(Media::camera, Status::authorised);
    pump();
    EXPECT_EQ(cameras.authorization(), Status::authorised);
    // The camera is connected, but the answer alone starts no scan and opens no device.
    EXPECT_TRUE(cameras.devices().empty());
    EXPECT_FALSE(cameras.format("v1").has_value());
}

TEST_F(CameraCaptureHubTest, ShutDownWithoutAWatchStopsAndDropsTheSessions)
{
    backend.connect(videoDevice("v1", "Cam"));
    Hub& cameras = makeHub();
    // observe is never called in this test, so shut-down has to end the sessions with no device
    // watch to stop.
    cameras.use({"v1"});
    ASSERT_TRUE(pumpUntil([&] { return cameras.isRunning("v1"); }));
    cameras.shutDown();
    EXPECT_FALSE(cameras.isRunning("v1"));
    EXPECT_FALSE(cameras.format("v1").has_value());
    EXPECT_FALSE(cameras.isObserving());
}

// Recording: real files written by the hub's writers, read back with ffprobe.
class CameraCaptureHubRecordingTest : public CameraCaptureHubTest {
protected:
    // Only the path; the folder does not exist until a test or the hub creates it.
    std::filesystem::path folder() const { return home.root() / "Takes"; }

    // Runs the devices for `span` of real time while the main thread handles what they post.
    static void run(std::chrono::milliseconds span) { test::CaptureTakeSpan::runFor(span); }

    // ffprobe gives durations as text; a stream without one counts as 0 s.
    static double seconds(const nlohmann::json& stream) { return std::stod(stream.value("duration", "0")); }

    // Watches a device's frame count from the main thread while it pumps. A rise seen at one look
    // happened after the look before it, so the span from the first rise seen to the last look
    // before the newest rise is a time in which the device surely delivered pictures, however late
    // a loaded machine lets the main thread look.
    class Arrivals {
    public:
        Arrivals(const Hub& hub, std::string id) : hub_(hub), id_(std::move(id)), count_(hub.framesDelivered(id_)) {}

        void look()
        {
            // Taken before the count is read, so a rise first seen at the next look must have
            // happened after the time stored for this one.
            const auto now = std::chrono::steady_clock::now();
            const std::uint64_t count = hub_.framesDelivered(id_);
            if (count != count_) {
                count_ = count;
                if (!firstRise_)
                    firstRise_ = now;
                // The newest picture may have come at any moment since the previous look, so the
                // earlier time is the one that can be relied on.
                beforeLastRise_ = lastLook_;
            }
            lastLook_ = now;
        }

        // Pumps for `span` of real time, looking at every turn.
        void runFor(std::chrono::milliseconds span)
        {
            const auto until = std::chrono::steady_clock::now() + span;
            // The condition ends the pumping by itself once the span is over; the extra second
            // only keeps pumpUntil's own limit from cutting it short.
            pumpUntil([&] { return look(), std::chrono::steady_clock::now() >= until; }, span + 1s);
        }

        // With looks at 0, 40, 80 and 120 ms and rises seen at 40 and 120, the first rise is 40
        // and the look before the last rise is 80, giving 0.04 s.
        double surelyDelivering() const
        {
            // A single rise, or two rises at neighbouring looks, leaves no span that can be
            // vouched for, hence zero.
            if (!firstRise_ || beforeLastRise_ <= *firstRise_)
                return 0;
            return std::chrono::duration<double>(beforeLastRise_ - *firstRise_).count();
        }

    private:
        const Hub& hub_;
        // Must stay declared before the count, whose initialiser reads this member; members are
        // initialised in declaration order.
        const std::string id_;
        std::uint64_t count_;
        std::optional<std::chrono::steady_clock::time_point> firstRise_;
        std::chrono::steady_clock::time_point beforeLastRise_ {};
        std::chrono::steady_clock::time_point lastLook_ = std::chrono::steady_clock::now();
    };

    test::TempHome home;
};

// The orderly shut-down's form: the files are finished on the blocking pool, the caller goes on.
TEST_F(CameraCaptureHubRecordingTest, ShutDownWithACompletionFinishesEveryFileWithoutHoldingTheCaller)
{
    backend.connect(videoDevice("desk", "Desk Cam", true));
    Hub& cameras = makeHub();
    cameras.refreshDevices();
    cameras.use({"desk"});
    ASSERT_TRUE(pumpUntil([&] { return cameras.framesDelivered("desk") > 0; }));
    std::filesystem::create_directories(folder());
    cameras.startRecording(folder(), "2026-03-01 11-00-00");
    run(500ms);
    bool done = false;
    cameras.shutDown([&done] { done = true; });
    // The completion reaches the main thread only when it pumps, so it cannot have run yet,
    // although the hub already counts as not recording.
    EXPECT_FALSE(done);
    EXPECT_FALSE(cameras.isRecording());
    ASSERT_TRUE(pumpUntil([&] { return done; }));
    EXPECT_TRUE(Ffprobe::decodes(folder() / "Desk Cam 2026-03-01 11-00-00.mov"));
}

TEST_F(CameraCaptureHubRecordingTest, ATakeWritesEachDeviceToAFileOfItsOwnAndNeverOverwrites)
{
    backend.connect(videoDevice("desk", "Desk Cam", true));
    backend.connect(videoDevice("ab", "Cam A/B"));
    Hub& cameras = makeHub();
    cameras.refreshDevices();
    cameras.use({"desk", "ab"});
    ASSERT_TRUE(pumpUntil([&] { return cameras.framesDelivered("desk") > 0 && cameras.framesDelivered("ab") > 0; }));
    std::filesystem::create_directories(folder());
    // Occupies the name the first take would use, so that take must go to the file ending in -2
    // and the second take to -3.
    std::ofstream(folder() / "Desk Cam 2026-03-01 10-00-00.mov") << "an earlier take";

    const auto take = test::CaptureTakeSpan::record(
        [&] {
            cameras.startRecording(folder(), "2026-03-01 10-00-00");
            EXPECT_TRUE(cameras.isRecording());
        },
        1500ms, [&] { cameras.stopRecording(); });
    EXPECT_FALSE(cameras.isRecording());
    EXPECT_TRUE(cameras.isRunning("desk") && cameras.isRunning("ab")); // captures go on
    // A second take with the same stamp, and one device under a name of the caller's.
    cameras.startRecording(folder(), "2026-03-01 10-00-00");
    cameras.startRecording("ab", folder(), "Single A/B"); // already recording: nothing happens
    run(300ms);
    // Ends this device's file alone; the desk camera's second take runs on until shut-down.
    cameras.stopRecording("ab");
    cameras.startRecording("ab", folder(), "single take");
    run(300ms);
    cameras.shutDown(); // waits for every file

    std::ifstream earlier(folder() / "Desk Cam 2026-03-01 10-00-00.mov");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(earlier), {}), "an earlier take");
    const auto desk = Ffprobe::read(folder() / "Desk Cam 2026-03-01 10-00-00-2.mov");
    const auto video = Ffprobe::stream(desk, "video");
    const auto audio = Ffprobe::stream(desk, "audio");
    ASSERT_TRUE(video.is_object() && audio.is_object());
    EXPECT_EQ(video.value("codec_name", ""), "h264");
    EXPECT_EQ(video.value("profile", ""), "High");
    EXPECT_EQ(video.value("width", 0), 320);
    EXPECT_EQ(video.value("height", 0), 180);
    take.expectHolds(seconds(video));
    EXPECT_EQ(audio.value("codec_name", ""), "aac");
    take.expectHolds(seconds(audio));

    // The slash in the device's name becomes a hyphen, since it would otherwise name a subfolder.
    const auto ab = Ffprobe::read(folder() / "Cam A-B 2026-03-01 10-00-00.mov");
    ASSERT_TRUE(Ffprobe::stream(ab, "video").is_object());
    take.expectHolds(seconds(Ffprobe::stream(ab, "video")));
    EXPECT_FALSE(Ffprobe::stream(ab, "audio").is_object());

    EXPECT_TRUE(Ffprobe::decodes(folder() / "Desk Cam 2026-03-01 10-00-00-3.mov"));
    EXPECT_TRUE(Ffprobe::decodes(folder() / "Cam A-B 2026-03-01 10-00-00-2.mov"));
    EXPECT_TRUE(Ffprobe::decodes(folder() / "single take.mov"));
    // Both spellings are checked, so the ignored start left no file under the cleaned name or in a
    // subfolder.
    EXPECT_FALSE(std::filesystem::exists(folder() / "Single A-B.mov"));
    EXPECT_FALSE(std::filesystem::exists(folder() / "Single A/B.mov"));
    EXPECT_TRUE(cameras.errors().empty());
}

TEST_F(CameraCaptureHubRecordingTest, PinsWaitForTheNextOpenAndDroppingADeviceEndsItsFile)
{
    backend.connect(videoDevice("v1", "Cam"));
    backend.connect(audioDevice("mic", "Desk Mic"));
    Hub& cameras = makeHub();
    cameras.use({"v1"});
    ASSERT_TRUE(pumpUntil([&] { return cameras.framesDelivered("v1") > 0; }));
    // The folder has not been created here; the hub makes it, as the finished file below shows.
    cameras.startRecording(folder(), "stamp");
    cameras.setAudioPin("v1", "Desk Mic");
    EXPECT_EQ(cameras.audioPins().at("v1"), "Desk Mic");
    EXPECT_EQ(cameras.audioName("v1"), std::nullopt); // the recording session is kept
    EXPECT_TRUE(cameras.isRecording("v1"));
    run(500ms);
    cameras.use({});
    EXPECT_FALSE(cameras.isRecording());
    // Dropping the device ended its recording, but the file may still be being finished; shut-down
    // waits for it, so it can be probed next.
    cameras.shutDown();
    EXPECT_TRUE(Ffprobe::decodes(folder() / "Camera stamp.mov")); // the name of a device not listed
}

TEST_F(CameraCaptureHubRecordingTest, ADeviceUnpluggedMidTakeLeavesAFinishedFileAndASentence)
{
    backend.connect(videoDevice("v1", "Cam", true));
    Hub& cameras = makeHub();
    cameras.observe();
    cameras.refreshDevices();
    cameras.use({"v1"});
    ASSERT_TRUE(pumpUntil([&] { return cameras.framesDelivered("v1") > 0; }));
    cameras.startRecording("v1", folder(), "unplugged");
    // Every picture counted from here on is handed to the file.
    Arrivals arrivals(cameras, "v1");
    arrivals.runFor(1000ms);
    backend.disconnect("v1");
    // Goes on looking until the session stops, so pictures that arrive during the unplugging are
    // still counted.
    ASSERT_TRUE(pumpUntil([&] { return arrivals.look(), !cameras.isRunning("v1"); }));
    const std::uint64_t lastFrame = cameras.framesDelivered("v1");
    // The rescan the unplug asks for drops the device from the list before the file's check runs.
    pump();
    scheduler.advance(Hub::kRefreshDelay);
    EXPECT_TRUE(cameras.devices().empty());
    scheduler.advance(Hub::kRecordingCheck);
    ASSERT_TRUE(pumpUntil([&] { return !error("v1").empty(); }));
    // The device has left the list by now, yet the sentence gives its name and not the fallback
    // "Camera".
    EXPECT_EQ(error("v1"), "The recording of Cam failed: the device was disconnected.");
    EXPECT_TRUE(cameras.isRecording("v1")); // cleared only by a stop
    const auto video = Ffprobe::stream(Ffprobe::read(folder() / "unplugged.mov"), "video");
    ASSERT_TRUE(video.is_object());
    // The file runs from the first picture of the take to the last before the unplug: at least as
    // long as the device was surely delivering, which a loaded machine may make shorter than the
    // take itself.
    EXPECT_GE(seconds(video), arrivals.surelyDelivering());
    // Without this the comparison above would hold for any file, as the watch gives 0 when it saw
    // too little.
    EXPECT_GT(arrivals.surelyDelivering(), 0.0); // the watch saw the take
    EXPECT_TRUE(Ffprobe::decodes(folder() / "unplugged.mov"));
    EXPECT_GT(lastFrame, 20u);
    cameras.stopRecording();
    EXPECT_FALSE(cameras.isRecording("v1"));
}

TEST_F(CameraCaptureHubRecordingTest, FilesThatCannotBeWrittenOrMadeAreReported)
{
    backend.connect(videoDevice("v1", "Cam"));
    Hub& cameras = makeHub();
    cameras.refreshDevices();
    cameras.use({"v1"});
    ASSERT_TRUE(pumpUntil([&] { return cameras.framesDelivered("v1") > 0; }));

    // A folder that cannot be made.
    std::filesystem::create_directories(home.root());
    std::ofstream(home.root() / "not a folder") << "x";
    // A regular file stands where a folder is needed, so creating the take's file fails at once
    // and the device does not count as recording.
    cameras.startRecording("v1", home.root() / "not a folder", "take");
    EXPECT_FALSE(cameras.isRecording("v1"));
    // rfind from position 0 tests for a prefix; the rest of the sentence is left open.
    EXPECT_EQ(error("v1").rfind("The recording of Cam failed: ", 0), 0u) << error("v1");
    // Reopening the device clears the error, so the wait below ends on a new failure and not on
    // this one.
    cameras.use({});
    cameras.use({"v1"});
    EXPECT_EQ(error("v1"), "");
    ASSERT_TRUE(pumpUntil([&] { return cameras.isRunning("v1"); }));

    // A disk that fills: writes beyond 96 KiB fail, as on a full volume.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous {};
    getrlimit(RLIMIT_FSIZE, &previous);
    rlimit small = previous;
    // Only the soft limit is lowered, to 98304 bytes, so the process may raise it again
    // afterwards.
    small.rlim_cur = 96 * 1024;
    // With the signal ignored above, a write past the limit returns an error instead of ending the
    // process.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    cameras.startRecording("v1", folder(), "full disk");
    const bool reported = pumpUntil(
        [&] {
            // The hub's check of its files runs on the manual scheduler, so each turn has to
            // advance it or the failed write would never be reported.
            scheduler.advance(Hub::kRecordingCheck);
            return !error("v1").empty();
        },
        20s);
    // Restored before the assertion, which would leave the test on failure and keep the limit in
    // force for the whole process.
    setrlimit(RLIMIT_FSIZE, &previous);
    ASSERT_TRUE(reported);
    EXPECT_EQ(error("v1").rfind("The recording of Cam failed: The destination volume rejected a write", 0), 0u)
        << error("v1");
    // As with an unplugged device, a failed file leaves the device marked as recording until a
    // stop.
    EXPECT_TRUE(cameras.isRecording("v1"));
}

} // namespace
} // namespace palomir
