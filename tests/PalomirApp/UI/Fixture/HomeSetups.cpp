#include "Fixture/HomeSetups.h"

#include "Core/AppState.h"
#include "TestSupport/MainLoop.h"
#include "UI/Home/HomeView.h"
#include "UI/Shell/ContentView.h"
#include "UI/Shell/PageHost.h"

#include <gtest/gtest.h>

namespace palomir::test {

HomeView& homePage(UIFixture& fixture, QSize size)
{
    fixture.mainWindow(size);
    fixture.state().settings().tab.set(ContentTabs::Tab::home);
    auto shown = [&fixture] { return qobject_cast<HomeView*>(fixture.content().pageHost().page()); };
    EXPECT_TRUE(runEventsUntil([&] { return shown() != nullptr; }));
    return *shown();
}

} // namespace palomir::test
