/*
 * Brings up the camera control page in the main window or the Control window and returns it for a
 * test to drive.
 */
#include "Fixture/ControlSetups.h"

#include "Core/AppState.h"
#include "TestSupport/MainLoop.h"
#include "UI/Control/CameraControlView.h"
#include "UI/Shell/ContentView.h"
#include "UI/Shell/PageHost.h"

#include <gtest/gtest.h>


namespace palomir::test {

CameraControlView& mainControlPage(UIFixture& fixture, QSize size)
{
    fixture.mainWindow(size);
    fixture.state().settings().tab.set(ContentTabs::Tab::control);
    // The cast gives null while the host shows another page or none, so the wait ends only on the
    // control page.
    auto shown = [&fixture] { return qobject_cast<CameraControlView*>(fixture.content().pageHost().page()); };
    EXPECT_TRUE(runEventsUntil([&] { return shown() != nullptr; }));
    return *shown();
}

CameraControlView& controlWindowPage(UIFixture& fixture)
{
    auto* page = fixture.controlWindow().findChild<CameraControlView*>();
    EXPECT_NE(page, nullptr);
    return *page;
}

} // namespace palomir::test
