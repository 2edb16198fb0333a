/*
 * Brings the real application into six states that show its frame: the top bar with its pills, the
 * menu bar, the page host and the control window. Each scene seeds the fixture, opens the window
 * and then runs events until the pills or the page show the expected state, within a time limit.
 * `homeWithCameras` is the common start of the home, live and menu scenes. Setups that report
 * failure only print it and the shot is taken anyway; three scenes also carry a check that reads
 * the widgets, and two of those read the pixels too.
 */
#include "Scenes/ShellScenes.h"

#include "Core/AppState.h"
#include "Core/NetworkAddressWatch.h"
#include "Core/ProgrammeOutputs.h"
#include "Engines/Capture/RecordingScheduler.h"
#include "Fixture/AllDaySchedule.h"
#include "Fixture/CaptureCards.h"
#include "Fixture/RecordingSetups.h"
#include "Fixture/StreamingSetups.h"
#include "Fixture/SwitcherSetups.h"
#include "Fixture/UIFixture.h"
#include "TestSupport/App/FakeGamepadBackend.h"
#include "TestSupport/MainLoop.h"
#include "UI/Design/Palette.h"
#include "UI/Design/StatusPill.h"
#include "UI/Recording/RecordButton.h"
#include "UI/Recording/RecordingView.h"
#include "UI/Recording/TransportCard.h"
#include "UI/Shell/PageHost.h"
#include "UI/Shell/ContentView.h"
#include "UI/Shell/MainWindow.h"
#include "UI/Shell/StreamStatusPill.h"
#include "UI/Shell/TopBar.h"
#include "UI/Streaming/StreamButton.h"
#include "UI/Streaming/StreamingView.h"

#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>

#include <cstdio>
#include <cstdlib>

namespace palomir::screens {

namespace {

using namespace std::chrono_literals;

// How long a scene's state may take to reach its pills.
constexpr auto kSceneSettle = 10s;

// Every pill shown at the width its label asks for: the bar's layout has caught up.
bool laidOut(TopBar& bar)
{
    // A hidden pill takes no room and is passed over. A visible one whose shown text is still a
    // shortened form of its label means that the layout has not given it its width yet. The cast
    // gives the braced list a single element type.
    for (StatusPill* pill : {&bar.gamepadPill(), static_cast<StatusPill*>(&bar.streamPill()), &bar.cameraPill()})
        if (pill->isVisible() && pill->shownLabel() != pill->label())
            return false;
    return true;
}

// Relies on the main window having a `ContentView` as its central widget; the cast does not check
// it.
ContentView& contentOf(MainWindow& window)
{
    return *static_cast<ContentView*>(window.centralWidget());
}

// Five cameras, camera 2 selected, one game controller plugged in.
MainWindow& homeWithCameras(test::UIFixture& fixture, const QSize& size)
{
    // Cameras, selection and gamepad are in place before the window is asked for.
    fixture.seedCameras(5);
    fixture.selectCamera(2);
    fixture.environment().gamepads()->plug(1, "Test Gamepad");
    MainWindow& window = fixture.mainWindow(size);
    TopBar& bar = contentOf(window).topBar();
    // The pill's label and its width can settle at different times, so both are awaited.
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
                // The watch looks at intervals, and its next look may be a whole interval away, so
                // that time is added to the usual limit.
                test::runEventsUntil([&] { return state.settings().networkAddressChange.get().has_value(); },
                                     NetworkAddressWatch::kPollInterval + kSceneSettle);
                test::assignCaptureCardChannels(fixture);
                state.programmeOutputs().startNDIOutput();
                state.recordingScheduler().add(test::allDaySchedule({0, 1, 2, 3}));
                // Ticked by hand with the present time, so the recording does not have to wait for
                // the scheduler's own next check.
                state.recordingScheduler().tick(std::chrono::system_clock::now());
                // The label proves that the schedule, not a button, started the recording; the
                // stream pill has to be there too, and both at full width.
                test::runEventsUntil(
                    [&] {
                        return bar.cameraPill().label() == "Recording (scheduled)" && bar.streamPill().isVisible()
                            && laidOut(bar);
                    },
                    kSceneSettle);
                return {&window};
            }};
}

// The Switcher page with two coloured channels, live through the scripted kit to two destinations,
// the second of which has dropped: the top bar and the go-live area say it in the warn colour.
Scene shellDestinationDownScene()
{
    // Static, so that the lambdas can read it without a capture, and shared, so that the wait and
    // the check look for the same text.
    static const QString kDown = QStringLiteral("1 of 2 destinations down");
    return {
        .name = QStringLiteral("shell-destination-down"),
        .onFixture = [](test::UIFixture& fixture, const QSize& size) -> std::vector<QWidget*> {
            using test::SwitcherSetups;
            // A setup that did not settle does not end the run here; the check below judges the
            // shot.
            if (!SwitcherSetups::colouredChannels(fixture, {SwitcherSetups::kGreen, SwitcherSetups::kBlue}))
                std::fprintf(stderr, "palomir_screens: the switcher's inputs did not settle, shooting anyway\n");
            StreamingView& page = SwitcherSetups::show(fixture, size);
            if (!test::StreamingSetups::liveWithOneOfTwoDown(fixture))
                std::fprintf(stderr, "palomir_screens: the destination did not go down, shooting anyway\n");
            TopBar& bar = fixture.content().topBar();
            const StreamButton* button = page.goLivePlace().findChild<StreamButton*>();
            // The top bar and the go-live button have pills of their own, and the shot needs both
            // to show the drop.
            test::runEventsUntil(
                [&] { return bar.streamPill().label() == kDown && button->pill().label() == kDown && laidOut(bar); },
                kSceneSettle);
            return {&fixture.mainWindow()};
        },
        .check = [](const QWidget& window, const QImage& shot) -> QString {
            const auto* content =
                static_cast<const ContentView*>(static_cast<const MainWindow&>(window).centralWidget());
            // Const is cast away only to reach the accessors; the check changes nothing.
            const StreamStatusPill& pill = const_cast<ContentView*>(content)->topBar().streamPill();
            // Compares the text as drawn, so a label cut short for lack of room fails as well.
            if (!pill.isVisible() || pill.shownLabel() != kDown)
                return QStringLiteral("the top bar's pill reads \"%1\"").arg(pill.shownLabel());
            // Its dot in the warn colour, as shot.
            const QRect area(pill.mapTo(&window, QPoint(0, 0)), pill.size());
            const QColor warn = Palette::warn();
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x) {
                    const QColor seen = shot.pixelColor(x, y);
                    // The differences of the three channels are added up, which lets blended edge
                    // pixels count. A pixel off by 10, 9 and 10 makes 29 and passes; one off by 10
                    // in each makes 30 and does not. A single match is enough.
                    if (std::abs(seen.red() - warn.red()) + std::abs(seen.green() - warn.green())
                            + std::abs(seen.blue() - warn.blue())
                        < 30)
                        return QString();
                }
            return QStringLiteral("the top bar's pill shows no warn colour");
        }};
}

// The main window whose Camera menu (commands, a divider, shortcuts) is open from its menu bar.
QPointer<MainWindow> shellMenuWindow;

// `onFixture` leaves the window in `shellMenuWindow`, and `ready`, which gets no arguments, finds
// it there. The menu is a window of its own that a grab of the main window would miss, hence
// `screenRegion`.
Scene shellMenuScene()
{
    return {
        .name = QStringLiteral("shell-menu"),
        // Opened once the window shows, as a click on "Camera" opens it.
        .ready =
            [] {
                // The pointer is null before `onFixture` has run and again once the window is
                // gone.
                if (!shellMenuWindow || !shellMenuWindow->isVisible())
                    return false;
                QMenu* menu = shellMenuWindow->menu(MainWindow::Menu::camera);
                // Tried again at each poll until the menu stays open. An open menu is left alone,
                // so polling does not disturb it.
                if (!menu->isVisible())
                    shellMenuWindow->menuBar()->setActiveAction(menu->menuAction());
                return menu->isVisible();
            },
        .onFixture = [](test::UIFixture& fixture, const QSize& size) -> std::vector<QWidget*> {
            shellMenuWindow = &homeWithCameras(fixture, size);
            return {shellMenuWindow.data()};
        },
        .check = [](const QWidget& window, const QImage& shot) -> QString {
            const auto& main = static_cast<const MainWindow&>(window);
            const QMenu* menu = main.menu(MainWindow::Menu::camera);
            if (!menu->isVisible())
                return QStringLiteral("the Camera menu is not open");
            // The bar on the window's background beside its titles, the open menu on the panel.
            const QWidget* bar = main.menuBar();
            // Four pixels in from the right end at half height, beyond the last title: for a bar
            // 1200 wide and 24 high, the point (1196, 12).
            const QPoint barEnd = bar->mapTo(&window, QPoint(bar->width() - 4, bar->height() / 2));
            if (shot.pixelColor(barEnd) != Palette::background())
                return QStringLiteral("the menu bar is %1, not the window's background")
                    .arg(shot.pixelColor(barEnd).name());
            // The menu is not laid out inside the window, so its corner goes through screen
            // coordinates: a point at (340, 500) with the window at (100, 80) lies at (240, 420)
            // in the shot.
            const QPoint inside =
                menu->mapToGlobal(QPoint(menu->width() - 4, menu->height() - 4)) - window.mapToGlobal(QPoint(0, 0));
            if (shot.pixelColor(inside) != Palette::panel())
                return QStringLiteral("the open menu is %1, not the panel colour").arg(shot.pixelColor(inside).name());
            return QString();
        },
        .screenRegion = true};
}

// The Recording page of the studio (two card inputs and a USB camera) scrolled to its end: the
// transport bar stays above it, Record all and the clock in view.
Scene shellRecordingScrolledScene()
{
    return {.name = QStringLiteral("shell-recording-scrolled"),
            .onFixture = [](test::UIFixture& fixture, const QSize& size) -> std::vector<QWidget*> {
                // The cards have to be in place before the studio setup, which uses them as
                // inputs.
                test::useCaptureCards(fixture);
                if (!test::RecordingSetups::studio(fixture))
                    std::fprintf(stderr, "palomir_screens: the Recording setup did not settle, shooting anyway\n");
                fixture.state().settings().tab.set(ContentTabs::Tab::recording);
                MainWindow& window = fixture.mainWindow(size);
                PageHost& host = contentOf(window).pageHost();
                test::runEventsUntil([&] { return qobject_cast<RecordingView*>(host.page()) != nullptr; },
                                     kSceneSettle);
                QScrollBar* bar = host.scrollArea()->verticalScrollBar();
                // The maximum is 0 until the page is laid out taller than the view. Scrolling
                // before that would leave the page at its top, as the bar limits the value to its
                // range.
                test::runEventsUntil([&] { return bar->maximum() > 0; }, kSceneSettle);
                bar->setValue(bar->maximum());
                return {&window};
            },
            .check = [](const QWidget& window, const QImage&) -> QString {
                const auto* content =
                    static_cast<const ContentView*>(static_cast<const MainWindow&>(window).centralWidget());
                const auto* page =
                    qobject_cast<const RecordingView*>(const_cast<ContentView*>(content)->pageHost().page());
                // The cast gives null when the host shows another page.
                if (!page)
                    return QStringLiteral("the Recording page is not shown");
                const QWidget& record = *page->transport()->recordButton();
                const QRect place(record.mapTo(&window, QPoint(0, 0)), record.size());
                // Being visible and inside the window is not enough, since a scroll area can still
                // clip the button. The visible region must therefore span the button's full
                // rectangle; with its lower half cut off, it would be only half as high.
                if (!record.isVisible() || !window.rect().contains(place)
                    || record.visibleRegion().boundingRect() != record.rect())
                    return QStringLiteral("Record all is out of view");
                return QString();
            }};
}

// The asked size is not used: the control window is shot at the size it opens with.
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
