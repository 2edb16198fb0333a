#include "Scenes/ShellScenes.h"

#include "Core/AppState.h"
#include "Core/NetworkAddressWatch.h"
#include "Core/ProgrammeOutputs.h"
#include "Engines/Capture/RecordingScheduler.h"
#include "Fixture/AllDaySchedule.h"
#include "Fixture/CaptureCards.h"
#include "Fixture/UIFixture.h"
#include "TestSupport/App/FakeGamepadBackend.h"
#include "TestSupport/MainLoop.h"
#include "UI/Design/StatusPill.h"
#include "UI/Shell/ContentView.h"
#include "UI/Shell/MainWindow.h"
#include "UI/Shell/StreamStatusPill.h"
#include "UI/Shell/TopBar.h"

namespace palomir::screens {

namespace {

using namespace std::chrono_literals;

// How long a scene's state may take to reach its pills.
constexpr auto kSceneSettle = 10s;

// Every pill shown at the width its label asks for: the bar's layout has caught up.
bool laidOut(TopBar& bar)
{
    for (StatusPill* pill : {&bar.gamepadPill(), static_cast<StatusPill*>(&bar.streamPill()), &bar.cameraPill()})
        if (pill->isVisible() && pill->shownLabel() != pill->label())
            return false;
    return true;
}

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
    test::runEventsUntil([&] { return bar.gamepadPill().label() == "Test Gamepad" && laidOut(bar); }, kSceneSettle);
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
                test::simulateCaptureCards(fixture);
                fixture.environment().setLocalIPv4Address("192.168.1.20");
                AppState& state = fixture.state();
                MainWindow& window = homeWithCameras(fixture, size);
                TopBar& bar = contentOf(window).topBar();
                // The address watch's next look finds the new address.
                fixture.environment().setLocalIPv4Address("10.0.0.7");
                test::runEventsUntil([&] { return state.settings().networkAddressChange.get().has_value(); },
                                     NetworkAddressWatch::kPollInterval + kSceneSettle);
                test::assignCaptureCardChannels(fixture);
                state.programmeOutputs().startNDIOutput();
                state.recordingScheduler().add(test::allDaySchedule({0, 1, 2, 3}));
                state.recordingScheduler().tick(std::chrono::system_clock::now());
                test::runEventsUntil(
                    [&] {
                        return bar.cameraPill().label() == "Recording (scheduled)" && bar.streamPill().isVisible() &&
                               laidOut(bar);
                    },
                    kSceneSettle);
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
