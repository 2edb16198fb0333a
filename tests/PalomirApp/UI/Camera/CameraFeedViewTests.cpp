// The camera picture view: its path chosen by the picture source, the HTTP picture and its status
// overlay against loopback cameras, the rebinding rule and the removal of a picture.
#include "CameraPictureFixture.h"

#include "Core/CameraDriving.h"
#include "TestSupport/FakeAWCamera.h"
#include "TestSupport/FakeSonyCamera.h"
#include "TestSupport/FfmpegMjpegServer.h"
#include "TestSupport/LoopbackHTTPServer.h"
#include "UI/Camera/ChannelPicture.h"
#include "UI/Camera/DevicePicture.h"
#include "UI/Camera/NoSourcePicture.h"

#include <QPointer>

namespace palomir {
namespace {

using namespace std::chrono_literals;
using Kind = FeedOverlay::Kind;
using test::runEventsUntil;

class CameraFeedViewTest : public test::CameraPictureTest {};

TEST_F(CameraFeedViewTest, ThePictureSourceAloneChoosesThePath)
{
    test::FakeAWCamera aw;
    const Camera base = aw.record("Stage");
    const struct {
        CameraVideo video;
        const char* path;
    } cases[] = {
        {CameraVideo::channel(3), "palomir::ChannelPicture"},
        {CameraVideo::device("usb-1"), "palomir::DevicePicture"},
        {CameraVideo::builtIn(), "palomir::BuiltInFeedPicture"},
        {CameraVideo::rtsp(), "palomir::RTSPPicture"},
        {CameraVideo::ndi(), "palomir::NDIPicture"},
        {CameraVideo::none(), "palomir::NoSourcePicture"},
    };
    for (const auto& [video, path] : cases) {
        SCOPED_TRACE(video.description());
        Camera camera = base;
        camera.video = video;
        auto view = show(camera);
        EXPECT_STREQ(view->picture()->metaObject()->className(), path);
        EXPECT_EQ(viewers(camera.id), video.isBuiltIn() ? 1 : 0) << "only the HTTP picture opens the feed";
    }
    Camera channel = base;
    channel.video = CameraVideo::channel(3);
    auto view = show(channel);
    EXPECT_EQ(qobject_cast<ChannelPicture*>(view->picture())->caption(), "Input 3 is not open");
    Camera none = base;
    none.video = CameraVideo::none();
    view = show(none);
    EXPECT_EQ(view->picture()->accessibleName(), "No picture source. Settings › Cameras › this camera");

    // A camera whose feed the hub cannot open reads as idle: no overlay, an empty picture, and no
    // retry at every pull.
    Camera nowhere = base;
    nowhere.host = "studio cam";
    view = show(nowhere);
    runFor(std::chrono::milliseconds(400));
    EXPECT_EQ(overlay(*view).kind, Kind::nothing);
    EXPECT_EQ(preview(*view).framesShown(), 0u);
    EXPECT_EQ(http(*view).surface().coordinator().token(), CameraFeedHub::kNoFeed);
    EXPECT_TRUE(state().feeds().entries().empty());
}

// A camera with no address yet (one just added) opens nothing and asks for the address, whether
// its picture is its own or RTSP without an address; once typed, the camera's own picture opens.
TEST_F(CameraFeedViewTest, ACameraWithoutAnAddressAsksForItAndOpensNothingUntilItIsTyped)
{
    test::FakeAWCamera aw;
    aw.serveSnapshot(jpeg());
    Camera camera = aw.record("Stage");
    const std::string typed = camera.host;
    camera.host = "";
    for (const auto& video : {CameraVideo::rtsp(), CameraVideo::builtIn()}) {
        SCOPED_TRACE(video.description());
        camera.video = video;
        auto view = show(camera);
        runFor(std::chrono::milliseconds(400));
        EXPECT_STREQ(view->picture()->metaObject()->className(), "palomir::NoSourcePicture");
        EXPECT_EQ(view->picture()->accessibleName(), "Type the camera's address. Settings › Cameras › this camera");
        EXPECT_TRUE(state().feeds().entries().empty());
    }
    EXPECT_EQ(aw.snapshotRequests(), 0u);

    auto view = show(camera);
    camera.host = typed;
    view->setCamera(camera);
    ASSERT_TRUE(becomesLive(*view));
    EXPECT_EQ(viewers(camera.id), 1);
    EXPECT_GT(aw.snapshotRequests(), 0u);
}

TEST_F(CameraFeedViewTest, AnotherSourceReplacesThePathAndReleasesTheFeed)
{
    test::FakeAWCamera aw;
    aw.serveSnapshot(jpeg());
    Camera camera = aw.record("Stage");
    auto view = show(camera);
    ASSERT_TRUE(becomesLive(*view));
    QPointer<BuiltInFeedPicture> builtIn = &http(*view);
    EXPECT_TRUE(builtIn->isPolling());
    EXPECT_EQ(viewers(camera.id), 1);

    camera.video = CameraVideo::rtsp();
    view->setCamera(camera);
    EXPECT_TRUE(builtIn.isNull()) << "the HTTP picture and its status poll are gone";
    EXPECT_EQ(viewers(camera.id), 0);
    EXPECT_TRUE(state().feeds().entries().empty());

    // A new payload of the same case is a new path too.
    camera.video = CameraVideo::channel(1);
    view->setCamera(camera);
    QPointer<CameraPicture> first = view->picture();
    camera.video = CameraVideo::channel(2);
    view->setCamera(camera);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(qobject_cast<ChannelPicture*>(view->picture())->caption(), "Input 2 is not open");
}

TEST_F(CameraFeedViewTest, TheOverlayFollowsAStreamFromConnectingToLiveToAFailureUnderItsLastPicture)
{
    test::FfmpegMjpegServer server(25);
    ASSERT_TRUE(server.running());
    ASSERT_TRUE(runEventsUntil([&] { return server.listening(); }, 10s));
    auto view = show(test::loopbackCamera("Stage", server.port()));

    EXPECT_EQ(overlay(*view), (FeedOverlay {Kind::waiting, "Connecting"})) << "before the first picture";
    EXPECT_EQ(preview(*view).framesShown(), 0u);
    ASSERT_TRUE(becomesLive(*view));
    EXPECT_FALSE(preview(*view).image().isNull());
    EXPECT_LE(preview(*view).framesShown(), state().feeds().status(view->camera().id).framesDecoded)
        << "a picture pulled again is not shown again";

    server.stop();
    ASSERT_TRUE(runEventsUntil([&] { return overlay(*view).kind == Kind::badge; }, kPictureLimit));
    const auto status = state().feeds().status(view->camera().id);
    EXPECT_FALSE(overlay(*view).text.empty());
    EXPECT_EQ(overlay(*view).text, *status.summary());
    EXPECT_FALSE(preview(*view).image().isNull()) << "the last picture stays, under the badge";
    const QRectF badge = http(*view).overlay().badgeRect();
    EXPECT_NEAR(badge.right(), 320 - FeedStatusOverlay::kBadgeInset, 0.5);
    EXPECT_NEAR(badge.bottom(), 180 - FeedStatusOverlay::kBadgeInset, 0.5);
}

TEST_F(CameraFeedViewTest, ASilentCameraStaysConnectingAndASignInIsAskedFor)
{
    test::LoopbackHTTPServer silent([](const test::LoopbackHTTPServer::Request&) { return std::string(); });
    test::FakeSonyCamera locked(test::FakeSonyCamera::Login {"admin", "secret", true});
    auto quiet = show(test::loopbackCamera("Quiet", silent.port()));
    auto asking = show(test::loopbackCamera("Locked", locked.port(), CameraProtocol::sonyCGI));

    EXPECT_TRUE(shows(*asking, {Kind::waiting, "Needs a password"}));
    ASSERT_TRUE(runEventsUntil([&] { return silent.connections() > 0; }, kPictureLimit));
    runFor(1200ms); // two status polls
    EXPECT_EQ(overlay(*quiet), (FeedOverlay {Kind::waiting, "Connecting"}));
    EXPECT_EQ(preview(*quiet).framesShown(), 0u);
}

TEST_F(CameraFeedViewTest, AStatusPolledUnchangedRedrawsNothing)
{
    test::LoopbackHTTPServer silent([](const test::LoopbackHTTPServer::Request&) { return std::string(); });
    auto view = show(test::loopbackCamera("Quiet", silent.port()));
    const auto replaced = http(*view).overlay().replacements();
    runFor(1600ms); // three polls
    EXPECT_EQ(http(*view).overlay().replacements(), replaced);
}

TEST_F(CameraFeedViewTest, OnlyANewFeedAddressRebindsTheSurface)
{
    test::FakeAWCamera first;
    test::FakeAWCamera second(test::FakeAWCamera::atOnce, "127.0.0.2");
    first.serveSnapshot(jpeg());
    second.serveSnapshot(test::asText(test::flatJpeg(64, 36, 200, 40, 40)));
    Camera camera = first.record("Stage");
    state().setCameras({camera});
    auto view = show(camera);
    ASSERT_TRUE(becomesLive(*view));
    const auto token = http(*view).surface().coordinator().token();

    // A new name: the same registration, the picture kept and still live.
    camera.name = "Pulpit";
    state().cameraListUpkeep().update(camera);
    view->setCamera(camera);
    EXPECT_EQ(http(*view).surface().coordinator().token(), token);
    EXPECT_EQ(viewers(camera.id), 1);
    EXPECT_FALSE(preview(*view).image().isNull());
    ASSERT_TRUE(becomesLive(*view));

    // A new host: the registration moves, the picture is cleared until the new camera delivers.
    const auto asked = second.snapshotRequests();
    camera.host = "127.0.0.2";
    camera.port = second.port();
    state().cameraListUpkeep().update(camera);
    view->setCamera(camera);
    EXPECT_NE(http(*view).surface().coordinator().token(), token);
    EXPECT_EQ(viewers(camera.id), 1);
    EXPECT_TRUE(preview(*view).image().isNull());
    ASSERT_TRUE(becomesLive(*view));
    EXPECT_GT(second.snapshotRequests(), asked);
    const QColor shown = preview(*view).image().pixelColor(32, 18);
    EXPECT_GT(shown.blue(), 150) << "the new camera's picture";
    EXPECT_LT(shown.green(), 90);
}

TEST_F(CameraFeedViewTest, RemovalReleasesOnceAndARemovedSurfaceNeverPresentsAgain)
{
    test::FakeAWCamera aw;
    aw.serveSnapshot(jpeg());
    const Camera camera = aw.record("Stage");
    auto stay = show(camera);
    auto go = show(camera);
    ASSERT_TRUE(becomesLive(*go));
    EXPECT_EQ(viewers(camera.id), 2);
    go.reset();
    EXPECT_EQ(viewers(camera.id), 1) << "released once, the other view's registration kept";
    EXPECT_TRUE(becomesLive(*stay));

    // A coordinator stopped, or whose state is gone, presents nothing more.
    PreviewView lone;
    CameraFeedCoordinator coordinator;
    coordinator.attach(lone, state(), camera, CameraFeedHub::Tier::thumbnail);
    ASSERT_TRUE(runEventsUntil([&] { return lone.framesShown() > 0; }, kPictureLimit));
    coordinator.stop();
    EXPECT_FALSE(coordinator.isPulling());
    EXPECT_EQ(viewers(camera.id), 1);
    const auto shown = lone.framesShown();
    coordinator.tick();
    runFor(300ms);
    EXPECT_EQ(lone.framesShown(), shown);

    coordinator.attach(lone, state(), camera, CameraFeedHub::Tier::thumbnail);
    stay.reset();
    const auto before = lone.framesShown();
    environment().releaseState();
    coordinator.tick(); // the state is gone: nothing to pull, nothing to release
    runFor(300ms);
    EXPECT_EQ(lone.framesShown(), before);
}

} // namespace
} // namespace palomir
