// RTSP camera pictures against the GStreamer RTSP camera (open, Basic and Digest servers).
#include "CameraPictureFixture.h"

#include "Camera/CameraCredentials.h"
#include "TestSupport/FakeAWCamera.h"
#include "TestSupport/GStreamerCamera.h"
#include "UI/Camera/FeedNotice.h"
#include "UI/Camera/RTSPPicture.h"
#include "UI/Camera/RTSPSurface.h"

namespace palomir {
namespace {

using test::runEventsUntil;

class RTSPPictureTest : public test::CameraPictureTest {
protected:
    Camera rtspCamera(std::optional<std::string> url)
    {
        Camera camera = test::loopbackCamera("Stage", 1, CameraProtocol::panasonicAW, CameraVideo::rtsp());
        camera.streamURL = std::move(url);
        return camera;
    }

    static RTSPPicture& rtsp(const CameraFeedView& view)
    {
        auto* picture = qobject_cast<RTSPPicture*>(view.picture());
        EXPECT_TRUE(picture) << "not the RTSP picture";
        return *picture;
    }

    // Waits until the view has shown `more` new pictures with no message over them.
    bool plays(const CameraFeedView& view, std::uint64_t more = 5)
    {
        auto& picture = rtsp(view);
        if (!picture.surface())
            return false;
        const auto from = picture.surface()->preview().framesShown();
        return runEventsUntil(
            [&] { return picture.surface()->preview().framesShown() >= from + more && !picture.message(); },
            kPictureLimit);
    }

    bool says(const CameraFeedView& view, const QString& message)
    {
        return runEventsUntil([&] { return rtsp(view).message() == message; }, kPictureLimit);
    }

    test::GStreamerCamera server;
};

TEST_F(RTSPPictureTest, BothCodecsPlayAtTheSourceSizeAndTheCameraRegainsItsSignal)
{
    PALOMIR_REQUIRE_GSTREAMER_CAMERA(server);
    for (const char* mount : {"/h264aac", "/h265pcmu"}) {
        SCOPED_TRACE(mount);
        Camera camera = rtspCamera(server.openURL(mount));
        state().setCameras({camera});
        state().cameras().camerasWithoutSignal.set({camera.id});
        auto view = show(camera);
        EXPECT_TRUE(says(*view, "Connecting…"));
        ASSERT_TRUE(plays(*view));
        const auto& image = rtsp(*view).surface()->preview().image();
        EXPECT_EQ(image.size(), QSize(320, 240)); // the camera's picture, as it sends it
        EXPECT_FALSE(state().cameras().camerasWithoutSignal.get().count(camera.id));
    }
}

TEST_F(RTSPPictureTest, NoAddressShowsTheNoticeAndMakesNoClient)
{
    for (const auto& url : {std::optional<std::string>(), std::optional<std::string>("")}) {
        auto view = show(rtspCamera(url));
        auto& picture = rtsp(*view);
        EXPECT_EQ(picture.surface(), nullptr);
        ASSERT_TRUE(picture.notice());
        EXPECT_EQ(picture.notice()->title(), "No RTSP address set");
        EXPECT_EQ(picture.notice()->remedy(), "Settings › Cameras › this camera › Stream address.");
        EXPECT_FALSE(picture.message());
    }
}

TEST_F(RTSPPictureTest, SignedInServersPlayOnlyWithTheStoredSignIn)
{
    PALOMIR_REQUIRE_GSTREAMER_CAMERA(server);
    for (const auto& url : {server.basicURL("/h264aac"), server.digestURL("/h264aac")}) {
        SCOPED_TRACE(url);
        Camera camera = rtspCamera(url);
        state().setCameras({camera});
        auto refused = show(camera);
        EXPECT_TRUE(runEventsUntil([&] { return rtsp(*refused).message() && rtsp(*refused).message() != "Connecting…"; },
                                   kPictureLimit));
        EXPECT_EQ(rtsp(*refused).surface()->preview().framesShown(), 0u);
        refused.reset();

        CameraCredentials::store(test::GStreamerCamera::kUser, test::GStreamerCamera::kPassword, camera.id);
        auto admitted = show(camera);
        EXPECT_TRUE(plays(*admitted));
        CameraCredentials::remove(camera.id);
    }
}

TEST_F(RTSPPictureTest, ANewAddressReplacesTheClientAndTheSameAddressKeepsIt)
{
    PALOMIR_REQUIRE_GSTREAMER_CAMERA(server);
    Camera camera = rtspCamera(server.openURL("/h264aac"));
    state().setCameras({camera});
    auto view = show(camera);
    ASSERT_TRUE(plays(*view));

    view->setCamera(camera);
    EXPECT_FALSE(rtsp(*view).message()) << "the same address restarted the client";
    EXPECT_TRUE(plays(*view));

    camera.streamURL = server.openURL("/h265pcmu");
    view->setCamera(camera);
    EXPECT_EQ(rtsp(*view).surface()->url(), camera.streamURL);
    EXPECT_TRUE(says(*view, "Connecting…"));
    EXPECT_TRUE(plays(*view));

    camera.streamURL = "";
    view->setCamera(camera);
    EXPECT_EQ(rtsp(*view).surface(), nullptr);
    ASSERT_TRUE(rtsp(*view).notice());
}

TEST_F(RTSPPictureTest, AFailureIsShownAndTheCameraGoesWithoutSignalOrToItsOwnPicture)
{
    PALOMIR_REQUIRE_GSTREAMER_CAMERA(server);
    // An unknown mount on a live server, and a closed port.
    for (const auto& url : {server.openURL("/nothing-here"), std::string("rtsp://127.0.0.1:1/stream")}) {
        SCOPED_TRACE(url);
        Camera camera = rtspCamera(url);
        state().setCameras({camera});
        auto view = show(camera);
        EXPECT_TRUE(runEventsUntil([&] { return state().cameras().camerasWithoutSignal.get().count(camera.id); },
                                   kPictureLimit));
        ASSERT_TRUE(rtsp(*view).message());
        EXPECT_NE(rtsp(*view).message(), "Connecting…");
        EXPECT_FALSE(rtsp(*view).message()->isEmpty());
    }

    test::FakeAWCamera own;
    own.serveSnapshot(jpeg());
    Camera camera = own.record("Stage");
    camera.video = CameraVideo::rtsp();
    camera.streamURL = server.openURL("/nothing-here");
    state().setCameras({camera});
    auto view = show(camera);
    ASSERT_TRUE(runEventsUntil(
        [&] { return state().cameras().cameras.get().front().video.kind() == CameraVideo::Kind::builtIn; },
        kPictureLimit));
    view->setCamera(state().cameras().cameras.get().front());
    EXPECT_TRUE(becomesLive(*view));
}

} // namespace
} // namespace palomir
