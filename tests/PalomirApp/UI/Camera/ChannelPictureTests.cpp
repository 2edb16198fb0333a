// Channel and device pictures: a simulated capture-card input, a USB-fed channel the recorder
// does not hold, channel(0), and a capture device named but never opened.
#include "CameraPictureFixture.h"

#include "Core/ChannelSourcesControl.h"
#include "Core/ChannelStatus.h"
#include "Core/IsoRecordingControl.h"
#include "Engines/Capture/CameraCaptureHub.h"
#include "Engines/Capture/DeckLinkWatch.h"
#include "Engines/Capture/RecorderEngine.h"
#include "TestSupport/MediaCore/SimControl.h"
#include "UI/Camera/ChannelPicture.h"
#include "UI/Camera/ChannelSurface.h"
#include "UI/Camera/DevicePicture.h"

namespace palomir {
namespace {

using namespace std::chrono_literals;
using test::runEventsUntil;
using test::SimControl;

// The tests switch between two numberings: a camera's video names a channel counted from one,
// while channel sources and the surface count from zero. Input 1 in a caption is therefore source
// 0.
class ChannelPictureTest : public test::CameraPictureTest {
protected:
    void SetUp() override
    {
        // The simulator is reached through static calls, so its devices outlast a single test. It
        // is reset at both ends to keep one test's inputs out of the next.
        SimControl::reset();
        // With this probe a rescan lists the devices added through SimControl, which the first
        // test waits for.
        environment().deckLinkProbes().devices = &RecorderEngine::scanDevices;
    }
    void TearDown() override
    {
        // The state goes before the simulator is reset, so no engine in it is still using an input
        // when the devices disappear.
        environment().releaseState();
        SimControl::reset();
    }

    static ChannelPicture& channel(const CameraFeedView& view)
    {
        // The view must be showing a channel picture when this is called. gtest's ASSERT macros
        // need a void function, so the check is an EXPECT.
        auto* picture = qobject_cast<ChannelPicture*>(view.picture());
        EXPECT_TRUE(picture);
        return *picture;
    }
    static std::uint64_t framesShown(const CameraFeedView& view)
    {
        return channel(view).surface().preview().framesShown();
    }

    Camera cameraOn(CameraVideo video)
    {
        Camera camera = test::loopbackCamera("Desk", 9);
        camera.video = std::move(video);
        return camera;
    }
};

TEST_F(ChannelPictureTest, ASimulatedInputShowsItsFramesWithNoCaption)
{
    SimControl::addDevice({{"topologicalID", 1}, {"subDeviceIndex", 0}, {"displayName", "Sim In 1"}});
    state().deckLinkWatch().rescan();
    // The rescan's result is awaited through the event loop, and the view is made only once the
    // input is listed.
    ASSERT_TRUE(runEventsUntil([&] { return state().capture().devices.get().size() == 1; }));
    auto view = show(cameraOn(CameraVideo::channel(1)));
    // The caption is already empty before a source is set, with the input merely listed, and must
    // stay so once the recorder is ready.
    EXPECT_EQ(channel(*view).caption(), "");
    state().channelSourcesControl().setChannelSources({{0, VideoSource::deckLink(0)}});
    ASSERT_TRUE(runEventsUntil([&] { return state().capture().recorderState.get() == PALOMIR_RECORDER_READY; }, 30s))
        << state().capture().recorderMessage.get();
    ASSERT_TRUE(runEventsUntil([&] { return framesShown(*view) >= 5; }, kPictureLimit));
    EXPECT_EQ(channel(*view).caption(), "") << "the recorder holds the channel";
    EXPECT_FALSE(channel(*view).surface().preview().image().isNull());
}

TEST_F(ChannelPictureTest, AUSBChannelTheRecorderDoesNotHoldIsNotOpenOverItsPicture)
{
    using Media = CapturePermissions::Media;
    environment().capture().syntheticPermissions().setStatus(Media::camera, CapturePermissions::Status::authorised);
    SyntheticCaptureBackend::VideoDevice device;
    device.info = {"usb-1", "Cam Link", "Elgato", "4K", false};
    environment().capture().connect(device);
    auto view = show(cameraOn(CameraVideo::channel(2)));
    EXPECT_EQ(channel(*view).caption(), "Input 2 is not open");
    EXPECT_EQ(framesShown(*view), 0u);

    // Source 1 feeds the camera's channel 2. Frames can arrive from here on, though the recorder
    // still does not hold the channel.
    state().channelSourcesControl().setChannelSources({{1, VideoSource::camera("usb-1")}});
    ASSERT_TRUE(runEventsUntil([&] { return framesShown(*view) >= 5; }, kPictureLimit));
    // Frames on screen do not clear the caption: it tells whether the input is open in the
    // recorder, not whether pictures arrive.
    EXPECT_EQ(channel(*view).caption(), "Input 2 is not open") << "decided again at the facet's refresh";
    EXPECT_EQ(channel(*view).surface().captureChannel(), 1);
}

TEST_F(ChannelPictureTest, ChannelZeroReadsNoChannelAndIsNotOpen)
{
    // The core answers none for capture channel −1 without indexing anything.
    state().channelSourcesControl().setChannelSources({{0, VideoSource::deckLink(0)}});
    // Channel 0 has a source by now, so the empty answers for −1 do not come from an empty list.
    EXPECT_FALSE(state().channelStatus().frame(-1));
    EXPECT_EQ(state().channelSourcesControl().recorderChannel(-1), std::nullopt);
    EXPECT_EQ(state().isoRecording().recorderChannel(-1), std::nullopt);

    auto view = show(cameraOn(CameraVideo::channel(0)));
    // The caption quotes the stored number, 0, while the surface below holds the −1 it maps to.
    EXPECT_EQ(channel(*view).caption(), "Input 0 is not open");
    EXPECT_EQ(channel(*view).surface().captureChannel(), -1);
    runFor(400ms); // a few pulls
    EXPECT_EQ(framesShown(*view), 0u);
    EXPECT_TRUE(channel(*view).surface().preview().image().isNull());
}

TEST_F(ChannelPictureTest, ADeviceShowsItsIdentifierOnTwoLinesAtMostAndOpensNothing)
{
    using Media = CapturePermissions::Media;
    environment().capture().syntheticPermissions().setStatus(Media::camera, CapturePermissions::Status::authorised);
    const std::string id = "usb-0000:00:14.0-1.2:1.0-video-index0-capture-device-with-a-long-name";
    SyntheticCaptureBackend::VideoDevice device;
    device.info = {id, "Cam Link", "Elgato", "4K", false};
    environment().capture().connect(device);
    auto view = show(cameraOn(CameraVideo::device(id)));
    auto* picture = qobject_cast<DevicePicture*>(view->picture());
    ASSERT_TRUE(picture);
    // The accessible name keeps the whole identifier, even where the drawn text is limited to two
    // lines.
    EXPECT_EQ(picture->accessibleName().toStdString(), id);
    const auto lines = picture->lines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(QString::fromStdString(id).startsWith(lines.front()));

    // No device "usb-2" was connected, so the text must come from the camera's own record and not
    // from the device list.
    auto narrow = show(cameraOn(CameraVideo::device("usb-2")));
    EXPECT_EQ(qobject_cast<DevicePicture*>(narrow->picture())->lines(), QStringList {"usb-2"});

    // Both views stay open for this wait, giving a mistaken open time to show up as a running
    // input, a frame or a feed entry.
    runFor(300ms);
    EXPECT_FALSE(state().cameraInputs().isRunning(id));
    EXPECT_FALSE(state().cameraInputs().frame(id));
    EXPECT_TRUE(state().feeds().entries().empty());
}

} // namespace
} // namespace palomir
