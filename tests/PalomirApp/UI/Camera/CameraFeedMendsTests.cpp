// Views whose feed the hub dropped: a new sign-in or a new address reopens the feed for every view
// of the camera, and one view's change never closes the feed under another.
#include "CameraPictureFixture.h"

#include "Camera/CameraCredentials.h"
#include "Core/CameraDriving.h"
#include "TestSupport/FakeAWCamera.h"
#include "TestSupport/FakeSonyCamera.h"

namespace palomir {
namespace {

using Kind = FeedOverlay::Kind;
using test::runEventsUntil;

class CameraFeedMendsTest : public test::CameraPictureTest {
protected:
    // A Sony camera that asks for a Basic sign-in and, once signed in, serves its picture.
    test::FakeSonyCamera camera {
        test::FakeSonyCamera::Login {"admin", "secret", true}, [](const test::FakeSonyCamera::Request&) {
            return test::LoopbackHTTPServer::reply("200 OK", jpeg(), "Content-Type: image/jpeg\r\n");
        }};
};

TEST_F(CameraFeedMendsTest, ANewSignInBringsBothViewsOfTheCameraBack)
{
    Camera locked = test::loopbackCamera("Stage", camera.port(), CameraProtocol::sonyCGI);
    state().setCameras({locked});
    auto stage = show(locked, Tier::full);
    auto rail = show(locked, Tier::thumbnail);
    ASSERT_TRUE(shows(*stage, {Kind::waiting, "Needs a password"}));
    ASSERT_TRUE(shows(*rail, {Kind::waiting, "Needs a password"}));
    EXPECT_EQ(viewers(locked.id), 2);

    CameraCredentials::store("admin", "secret", locked.id);
    state().cameraDriving().reloadFeed(locked);
    EXPECT_EQ(viewers(locked.id), 0) << "the hub forgot the feed";
    EXPECT_TRUE(becomesLive(*stage));
    EXPECT_TRUE(becomesLive(*rail));
    EXPECT_EQ(viewers(locked.id), 2);

    // One view goes: the other stays live on the one feed.
    rail.reset();
    EXPECT_EQ(viewers(locked.id), 1);
    EXPECT_TRUE(becomesLive(*stage));
}

TEST_F(CameraFeedMendsTest, ANewAddressMovesBothViewsWithoutClosingTheFeedUnderEither)
{
    test::FakeAWCamera first;
    test::FakeAWCamera second(test::FakeAWCamera::atOnce, "127.0.0.2");
    first.serveSnapshot(jpeg());
    second.serveSnapshot(jpeg());
    Camera shown = first.record("Stage");
    state().setCameras({shown});
    auto stage = show(shown, Tier::full);
    auto rail = show(shown, Tier::thumbnail);
    ASSERT_TRUE(becomesLive(*stage));
    ASSERT_TRUE(becomesLive(*rail));

    shown.host = "127.0.0.2";
    shown.port = second.port();
    state().cameraListUpkeep().update(shown);
    stage->setCamera(shown);
    EXPECT_EQ(viewers(shown.id), 1);
    rail->setCamera(shown);
    EXPECT_EQ(viewers(shown.id), 2) << "the stage's rebind left the rail's feed alone";
    const auto asked = second.snapshotRequests();
    EXPECT_TRUE(becomesLive(*stage));
    EXPECT_TRUE(becomesLive(*rail));
    EXPECT_GT(second.snapshotRequests(), asked);
    EXPECT_EQ(viewers(shown.id), 2);
    EXPECT_EQ(state().feeds().entries().size(), 1u);
}

} // namespace
} // namespace palomir
