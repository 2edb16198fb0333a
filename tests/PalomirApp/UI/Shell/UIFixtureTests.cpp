// The UI test fixture: the shell's real windows over a seeded application state, offscreen.
#include "Core/AppState.h"
#include "Core/CameraDriving.h"
#include "Fixture/UIFixture.h"
#include "TestSupport/MainLoop.h"
#include "UI/Shell/ApplicationShell.h"
#include "UI/Shell/MainWindow.h"

#include <gtest/gtest.h>

namespace palomir {
namespace {

using namespace std::chrono_literals;

// Checks what other UI tests take for granted about their fixture: seeded cameras and settings
// reach the application state, the windows are built over that state, and the listeners stay off.
// It goes from seeding to selection to the windows, then runs events for 300 ms so that a listener
// about to start would have done so before the flags are read.
TEST(UIFixture, BuildsTheRealWindowsOverTheSeededCamerasWithEveryListenerOff)
{
    test::UIFixture fixture;
    const auto seeded = fixture.seedCameras(5);
    fixture.seedSettings({{"keyboardRamp", 0}});
    AppState& state = fixture.state();
    ASSERT_EQ(state.cameras().cameras.get(), seeded) << "kept as seeded, nothing to repair";
    EXPECT_EQ(state.cameras().selectedCameraID.get(), seeded[0].id) << "the state selects the first";
    fixture.selectCamera(2);
    EXPECT_EQ(state.cameraDriving().selectedCamera()->name, "Camera 2");
    EXPECT_EQ(state.surfaces().keyboardRamp.get(), 0.0);

    MainWindow& main = fixture.mainWindow();
    EXPECT_TRUE(main.isVisible());
    EXPECT_EQ(main.size(), test::UIFixture::kMainWindowSize);
    // Compares addresses: the shell must hold the fixture's own state, not an equal one.
    EXPECT_EQ(fixture.shell().state(), &state);
    QWidget& control = fixture.controlWindow();
    EXPECT_EQ(control.windowTitle(), QString::fromUtf8("Palomir \u2014 Control"));
    EXPECT_EQ(&fixture.controlWindow(), &control) << "one Control window";

    // Nothing listens: the Stream Deck bridge, the panels and the ATEM emulation stay off.
    test::runEventsUntil([] { return false; }, 300ms);
    EXPECT_FALSE(state.surfaces().streamDeckEnabled.get());
    EXPECT_FALSE(state.surfaces().panelEnabled.get());
    EXPECT_FALSE(state.surfaces().atemPanelEnabled.get());
    EXPECT_FALSE(state.surfaces().streamDeckStatus.get().listening);

    // Selection counts from 1: 2 gave "Camera 2" above, and 0 clears it.
    fixture.selectCamera(0);
    EXPECT_FALSE(state.cameras().selectedCameraID.get().has_value());
}

} // namespace
} // namespace palomir
