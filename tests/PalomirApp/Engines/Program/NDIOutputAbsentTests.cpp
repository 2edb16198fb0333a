// This executable has no NDI runtime on its search list: the output says so.
#include "Engines/Program/NDIOutputEngine.h"

#include "Scheduling/ManualMainThreadScheduler.h"
#include "System/SettingsStore.h"
#include "TestSupport/TempHome.h"

#include <gtest/gtest.h>

namespace palomir {
namespace {

TEST(NDIOutputAbsent, StartingWithoutTheRuntimeSaysItIsNotInstalled)
{
    test::TempHome home;
    ManualMainThreadScheduler scheduler;
    SettingsStore settings(home.root() / "settings.json");
    NDIOutputEngine engine(scheduler, settings);
    ASSERT_FALSE(palomirndi_available());
    engine.start();
    EXPECT_FALSE(engine.isRunning());
    EXPECT_EQ(engine.error(), NDIOutputEngine::kNotInstalledSentence);
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

} // namespace
} // namespace palomir
