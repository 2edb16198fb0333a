// The network capture hub on a computer without the NDI runtime: this suite's executable has no
// runtime on its search list.
#include "Engines/Capture/NetworkCaptureHub.h"
#include "Engines/Program/ProgramSourceAudio.h"
#include "PalomirMediaCore.h"
#include "TestSupport/CoreApplication.h"
#include "TestSupport/MainLoop.h"

#include <gtest/gtest.h>

namespace palomir {
namespace {

TEST(NetworkCaptureWithoutNDI, AnNDIChannelSaysTheRuntimeIsMissingAndShowsNoPicture)
{
    test::coreApplication();
    if (palomirndi_available())
        GTEST_SKIP() << "an NDI runtime is installed on this computer";
    ProgramSourceAudio programAudio;
    NetworkCaptureHub hub({&programAudio, {}});
    hub.use({{1, NetworkSource::ndi("Cam", std::string("10.0.0.5:5961"))}}, {});
    ASSERT_TRUE(test::pumpUntil([&] { return hub.errors().count(1) > 0; }));
    EXPECT_EQ(hub.errors().at(1), "NDI is not installed on this computer");
    EXPECT_FALSE(hub.isRunning(1));
    EXPECT_EQ(hub.channels().size(), 1u);
}

} // namespace
} // namespace palomir
