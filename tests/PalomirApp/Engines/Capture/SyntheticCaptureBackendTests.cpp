/*
 * Drives a software-only capture backend through the same interface as a real one: devices are
 * plugged and unplugged, opens made to fail, permission requests answered, and pictures and tones
 * streamed into a hub session's sink. A device has to be connected before it can be opened by its
 * id, and a session delivers only after `start`. Delivery runs on its own, so the tests wait for
 * sink counters with a time limit, and use short sleeps to show that nothing more arrives.
 */
#include "Engines/Capture/SyntheticCaptureBackend.h"

#include "Engines/Capture/CameraCaptureHubSession.h"
#include "PixelBuffer/PixelBuffer.h"
#include "TestSupport/WaitFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace palomir {
namespace {

using namespace std::chrono_literals;
using test::waitFor;
using Backend = SyntheticCaptureBackend;
using Failure = CaptureBackend::OpenFailure;
using Media = CapturePermissions::Media;
using Status = CapturePermissions::Status;

Backend::VideoDevice camera(const std::string& id, double rate = 60, std::optional<Backend::Tone> sound = std::nullopt)
{
    Backend::VideoDevice device;
    // The closing false stays even when a tone is given; the list is still expected to report
    // `hasAudio` for such a device.
    device.info = {id, "USB Video", "Acme", "UVC 1", false};
    device.frameRate = rate;
    device.sound = sound;
    return device;
}

Backend::Tone tone(std::uint32_t channels)
{
    Backend::Tone t;
    t.channels = channels;
    // Has to be above zero for the tone to sound; a later test sets it to 0 and expects silence.
    t.framesPerSample = 480;
    return t;
}

// Opens a device into a new hub session the way the hub does; fails the test when it cannot.
std::shared_ptr<CameraCaptureHubSession> openSession(Backend& backend, CaptureBackend::OpenRequest request,
                                                     bool* audioAttached = nullptr)
{
    // Made before the open, because the backend is given this session's own sink to deliver to.
    auto session = std::make_shared<CameraCaptureHubSession>();
    auto result = backend.open(request, session->sink.outputs());
    auto* opened = std::get_if<CaptureBackend::Opened>(&result);
    if (!opened) {
        ADD_FAILURE() << "open failed: " << std::get<Failure>(result).message;
        // The failure is already recorded, but the caller still has to check for null before using
        // the session.
        return nullptr;
    }
    // Written only when the open succeeds; after a failure the caller's flag keeps its old value.
    if (audioAttached)
        *audioAttached = opened->audioAttached;
    session->capture = std::move(opened->session);
    return session;
}

TEST(SyntheticCaptureBackendTests, ListsFollowConnectAndDisconnectWithANoticeEachTime)
{
    Backend backend;
    std::atomic<int> notices {0};
    backend.setOnDevicesChanged([&] { ++notices; });
    backend.connect(camera("usb-1:Video", 30, tone(2)));
    backend.connect(camera("usb-2:Video"));
    backend.connect(Backend::AudioDevice {{"usb-1:Audio", "USB Audio", "Acme", false}, tone(1)});
    // Read without waiting, so each notice has to be given before `connect` returns: three
    // connects make 3, two disconnects later make 5.
    EXPECT_EQ(notices.load(), 3);
    const auto video = backend.videoDevices();
    ASSERT_EQ(video.size(), 2u);
    EXPECT_TRUE(video[0].hasAudio);
    EXPECT_FALSE(video[1].hasAudio);
    EXPECT_EQ(backend.audioDevices(), (std::vector<CaptureAudioDevice> {{"usb-1:Audio", "USB Audio", "Acme", false}}));

    backend.disconnect("usb-1:Video");
    backend.disconnect("usb-1:Audio");
    EXPECT_EQ(notices.load(), 5);
    ASSERT_EQ(backend.videoDevices().size(), 1u);
    EXPECT_EQ(backend.videoDevices()[0].id, "usb-2:Video");
    EXPECT_TRUE(backend.audioDevices().empty());
}

TEST(SyntheticCaptureBackendTests, FaultsRefuseTheOpenAsScripted)
{
    Backend backend;
    backend.connect(camera("busy:Video"));
    backend.connect(camera("muxed:Video", 30, tone(2)));
    backend.setBusy("busy:Video", true);
    // The last argument is how many opens fail before the device works again: two attempts are
    // refused below and the third succeeds.
    backend.failInput("muxed:Video", {Failure::Kind::inputFailed, "Cannot use the audio.", -10851}, 2);

    FrameSink sink;
    auto open = [&](const std::string& id) { return backend.open({id, std::nullopt}, sink.outputs()); };
    // Being busy is a state and not a count: this open and the next are both refused, and it ends
    // only with `setBusy(..., false)`.
    ASSERT_TRUE(std::holds_alternative<Failure>(open("busy:Video")));
    EXPECT_EQ(std::get<Failure>(open("busy:Video")).kind, Failure::Kind::busy);
    EXPECT_EQ(std::get<Failure>(open("gone:Video")).kind, Failure::Kind::inputFailed);
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto failed = open("muxed:Video");
        ASSERT_TRUE(std::holds_alternative<Failure>(failed));
        EXPECT_EQ(std::get<Failure>(failed).code, -10851);
        EXPECT_EQ(std::get<Failure>(failed).message, "Cannot use the audio.");
    }
    EXPECT_TRUE(std::holds_alternative<CaptureBackend::Opened>(open("muxed:Video")));
    backend.setBusy("busy:Video", false);
    EXPECT_TRUE(std::holds_alternative<CaptureBackend::Opened>(open("busy:Video")));
}

TEST(SyntheticCaptureBackendTests, PermissionsAreSetAndRequestsWaitForTheAnswer)
{
    Backend backend;
    CapturePermissions& permissions = backend.permissions();
    EXPECT_EQ(permissions.status(Media::camera), Status::authorised);
    backend.syntheticPermissions().setStatus(Media::camera, Status::notDetermined);
    backend.syntheticPermissions().setStatus(Media::microphone, Status::restricted);
    EXPECT_EQ(permissions.status(Media::camera), Status::notDetermined);
    EXPECT_EQ(permissions.status(Media::microphone), Status::restricted);

    std::vector<bool> answers;
    permissions.requestAccess(Media::camera, [&](bool granted) { answers.push_back(granted); });
    // The request stays pending until `answer` is called, so the callback has not run yet.
    EXPECT_TRUE(answers.empty());
    EXPECT_EQ(backend.syntheticPermissions().requestCount(Media::camera), 1);
    // Answered from another thread, as a system prompt may do. The join comes before `answers` is
    // read, so the vector needs no lock.
    std::thread([&] { backend.syntheticPermissions().answer(Media::camera, Status::denied); }).join();
    EXPECT_EQ(answers, std::vector<bool> {false});
    EXPECT_EQ(permissions.status(Media::camera), Status::denied);

    // An earlier denial does not settle later requests: this one waits for its own answer and is
    // granted.
    permissions.requestAccess(Media::camera, [&](bool granted) { answers.push_back(granted); });
    backend.syntheticPermissions().answer(Media::camera, Status::authorised);
    EXPECT_EQ(answers, (std::vector<bool> {false, true}));
}

TEST(SyntheticCaptureBackendTests, ARunningSessionDeliversNumberedPicturesUntilStopped)
{
    Backend backend;
    backend.connect(camera("cam:Video", 60));
    auto session = openSession(backend, {"cam:Video", std::nullopt});
    ASSERT_TRUE(session);
    EXPECT_FALSE(session->capture->isRunning());
    session->capture->start();
    EXPECT_TRUE(session->capture->isRunning());
    ASSERT_TRUE(waitFor([&] { return session->sink.framesDelivered() >= 3; }, 10s));
    // Holds a reference to an early picture, so its burnt-in number can be compared with later
    // ones.
    const PixelBufferRef early = session->sink.frame();
    ASSERT_TRUE(early);
    EXPECT_EQ(early->format(), PixelBuffer::Format::BGRA);
    EXPECT_EQ(early->width(), 320u);
    EXPECT_EQ(early->height(), 180u);
    const std::uint32_t earlyNumber = Backend::burntInCounter(early);
    ASSERT_TRUE(waitFor([&] { return Backend::burntInCounter(session->sink.frame()) > earlyNumber; }, 10s));

    // Pictures already handed over may still be queued when `stop` returns, which is why the
    // sink's count is compared with the backend's before it is taken as final.
    session->capture->stop();
    EXPECT_FALSE(session->capture->isRunning());
    // Once the queue has drained, the sink has counted exactly what the session handed over.
    ASSERT_TRUE(
        waitFor([&] { return session->sink.framesDelivered() == backend.picturesDelivered("cam:Video"); }, 10s));
    const std::uint64_t stopped = session->sink.framesDelivered();
    // About three picture periods at 60 a second (16.7 ms each), enough for a session still
    // running to show itself.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(session->sink.framesDelivered(), stopped);
}

TEST(SyntheticCaptureBackendTests, TheSoundComesFromTheAttachedAudioDeviceElseTheDevicesOwn)
{
    Backend backend;
    backend.connect(camera("cam:Video", 30, tone(2)));
    backend.connect(Backend::AudioDevice {{"mic", "Mic", "", false}, tone(1)});
    // The trailing true makes this device fail to attach. Its four channels would show in the
    // levels if it were used by mistake.
    backend.connect(Backend::AudioDevice {{"broken", "Broken", "", false}, tone(4), true});

    struct Case {
        std::optional<std::string> audioID;
        bool attached;
        std::size_t channels;
    };
    // Without an audio device the camera's own two channels sound, with "mic" its single one. The
    // broken device does not fail the open: it is reported as not attached and the camera's own
    // sound takes over.
    for (const Case& c : {Case {std::nullopt, false, 2}, Case {"mic", true, 1}, Case {"broken", false, 2}}) {
        SCOPED_TRACE(c.audioID.value_or("none"));
        bool attached = false;
        auto session = openSession(backend, {"cam:Video", c.audioID}, &attached);
        ASSERT_TRUE(session);
        EXPECT_EQ(attached, c.attached);
        session->capture->start();
        ASSERT_TRUE(waitFor([&] { return !session->sink.takeAudioLevels().empty(); }, 10s));
        EXPECT_EQ(session->sink.takeAudioLevels().size(), c.channels);
    }
}

TEST(SyntheticCaptureBackendTests, AToneThatCannotBePacedSoundsNothing)
{
    Backend backend;
    Backend::Tone still = tone(2);
    // Samples of no frames last no time, so there is no interval to pace them by.
    still.framesPerSample = 0;
    backend.connect(camera("cam:Video", 60, still));
    auto session = openSession(backend, {"cam:Video", std::nullopt});
    ASSERT_TRUE(session);
    session->capture->start();
    // Three pictures show that the session really runs, so the missing levels mean silence and not
    // a stream that has yet to begin.
    ASSERT_TRUE(waitFor([&] { return session->sink.framesDelivered() >= 3; }, 10s));
    EXPECT_TRUE(session->sink.takeAudioLevels().empty());
    session->capture->stop();
}

TEST(SyntheticCaptureBackendTests, ADisconnectedDeviceStopsRunningAndDelivering)
{
    Backend backend;
    backend.connect(camera("cam:Video", 60));
    auto session = openSession(backend, {"cam:Video", std::nullopt});
    ASSERT_TRUE(session);
    session->capture->start();
    ASSERT_TRUE(waitFor([&] { return session->sink.framesDelivered() > 0; }, 10s));
    backend.disconnect("cam:Video");
    ASSERT_TRUE(waitFor([&] { return !session->capture->isRunning(); }, 10s));
    // Gives a picture already on its way time to land before the count is taken. The 100 ms after
    // it span six periods at 60 a second.
    std::this_thread::sleep_for(20ms);
    const std::uint64_t after = session->sink.framesDelivered();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(session->sink.framesDelivered(), after);
}

} // namespace
} // namespace palomir
