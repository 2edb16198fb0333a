#include "Scenes/ShellScenes.h"

#include "Core/AppState.h"
#include "Fixture/UIFixture.h"
#include "TestSupport/App/FakeGamepadBackend.h"
#include "TestSupport/MainLoop.h"
#include "UI/Design/StatusPill.h"
#include "UI/Shell/ContentView.h"
#include "UI/Shell/MainWindow.h"
#include "UI/Shell/TopBar.h"

namespace palomir::screens {

namespace {

using namespace std::chrono_literals;

// How long a scene's state may take to reach its pills.
constexpr auto kSceneSettle = 10s;

ContentView& contentOf(MainWindow& window)
{
    return *static_cast<ContentView*>(window.centralWidget());
}

// Five cameras, camera 2 selected, one game controller plugged in.
MainWindow& homeWithCameras(test::UIFixture& fixture, const QSize& size)
{
    fixture.seedCameras(5);
    fixture.selectCamera(2);
    fixture.environment().gamepads()->plug(1, "Test Gamepad");
    MainWindow& window = fixture.mainWindow(size);
    TopBar& bar = contentOf(window).topBar();
    test::runEventsUntil([&] { return bar.gamepadPill().label() == "Test Gamepad"; }, kSceneSettle);
    return window;
}

} // namespace

Scene shellHomeScene()
{
    return {.name = QStringLiteral("shell-home"),
            .onFixture = [](test::UIFixture& fixture, const QSize& size) -> std::vector<QWidget*> {
                return {&homeWithCameras(fixture, size)};
            }};
}

Scene shellLiveScene()
{
    return {.name = QStringLiteral("shell-live"),
            .onFixture = [](test::UIFixture& fixture, const QSize& size) -> std::vector<QWidget*> {
                MainWindow& window = homeWithCameras(fixture, size);
                fixture.state().settings().networkAddressChange.set(
                    SettingsFacet::NetworkAddressChange {"192.168.1.20", "10.0.0.7"});
                test::runEventsUntil([] { return false; }, 300ms);
                return {&window};
            }};
}

Scene shellControlWindowScene()
{
    return {.name = QStringLiteral("shell-control-window"),
            .onFixture = [](test::UIFixture& fixture, const QSize&) -> std::vector<QWidget*> {
                fixture.seedCameras(5);
                fixture.selectCamera(2);
                return {&fixture.controlWindow()};
            }};
}

} // namespace palomir::screens
