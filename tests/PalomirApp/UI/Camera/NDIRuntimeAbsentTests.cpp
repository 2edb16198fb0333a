// An NDI camera on a computer without the NDI runtime (this suite has no libndi.so beside it).
#include "CameraPictureFixture.h"

#include "PalomirMediaCore.h"
#include "TestSupport/ThreadCount.h"
#include "UI/Camera/FeedNotice.h"
#include "UI/Camera/NDIPicture.h"

namespace palomir {
namespace {

using NDIRuntimeAbsentTest = test::CameraPictureTest;

TEST_F(NDIRuntimeAbsentTest, TheNotInstalledNoticeAndNoThread)
{
    ASSERT_FALSE(palomirndi_available());
    Camera camera = test::loopbackCamera("Stage", 1, CameraProtocol::panasonicAW, CameraVideo::ndi());
    camera.streamURL = "Stage Cam";
    auto view = show(camera);
    auto* picture = qobject_cast<NDIPicture*>(view->picture());
    ASSERT_TRUE(picture);
    ASSERT_TRUE(picture->notice());
    EXPECT_EQ(picture->notice()->title(), "NDI is not installed on this computer");
    EXPECT_EQ(picture->notice()->remedy(), "Install the NDI runtime, then reopen this view.");
    EXPECT_EQ(picture->surface(), nullptr);
    EXPECT_EQ(test::threadsNamed("NDI Stage Cam"), 0);
}

} // namespace
} // namespace palomir
