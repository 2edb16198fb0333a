/*
 * Builds the Home page's scenes in the main window of a fixture the caller keeps, and returns
 * plain pointers to that window without handing over ownership. The camera scene starts its local
 * peers first, because their port numbers go into the camera list, then fills the state and opens
 * the page. It leaves that page in homeScenePage, which homeSceneLive polls until each tile has
 * shown a frame. The sheet scenes seed cameras, open the page and add a dialog as a child of the
 * same window, so one returned pointer covers both.
 */
#include "Scenes/HomeScenes.h"

#include "Core/AppState.h"
#include "Fixture/CaptureCards.h"
#include "Fixture/DiscoveryPeers.h"
#include "Fixture/HomeSetups.h"
#include "Fixture/LoopbackCamera.h"
#include "Fixture/StreamCameras.h"
#include "Fixture/UIFixture.h"
#include "TestSupport/App/FakeGamepadBackend.h"
#include "TestSupport/FfmpegMjpegServer.h"
#include "TestSupport/MainLoop.h"
#include "TestSupport/RefusingPort.h"
#include "UI/Camera/BuiltInFeedPicture.h"
#include "UI/Camera/CameraFeedSurface.h"
#include "UI/Camera/CameraFeedView.h"
#include "UI/Camera/ChannelPicture.h"
#include "UI/Camera/ChannelSurface.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Design/PreviewView.h"
#include "UI/Design/StatTile.h"
#include "UI/Home/CameraTile.h"
#include "UI/Home/HomeCameraGrid.h"
#include "UI/Home/HomeView.h"
#include "UI/Shared/DiscoverySheet.h"
#include "UI/Shell/CredentialPromptSheet.h"
#include "UI/Shell/MainWindow.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <array>
#include <memory>

namespace palomir::screens {

namespace {

using namespace std::chrono_literals;

// Limits each wait separately: the camera scene waits twice and the sign-in scene once. The
// results of these waits are not looked at, so after a timeout the scene carries on with what it
// has.
constexpr auto kHomeSceneSettle = 10s;

// The MJPEG peers and the refusing port outlive the fixture the tool keeps.
std::array<std::unique_ptr<test::FfmpegMjpegServer>, 4> homeScenePeers;
std::unique_ptr<test::RefusingPort> homeSceneRefusing;
// A QPointer turns null when the page is destroyed, so homeSceneLive then answers false instead of
// following a dangling pointer.
QPointer<HomeView> homeScenePage;

std::uint64_t homeSceneFrames(const CameraFeedView& view)
{
    // A tile's picture is one of two unrelated classes, depending on where its video comes from,
    // and each keeps its own frame count. qobject_cast gives null for a null pointer as well as
    // for another class, so a view with no picture yet falls through to 0.
    if (const auto* feed = qobject_cast<const BuiltInFeedPicture*>(view.picture()))
        return feed->surface().preview().framesShown();
    if (const auto* channel = qobject_cast<const ChannelPicture*>(view.picture()))
        return channel->surface().preview().framesShown();
    return 0;
}

// Once every tile plays, the page is scrolled to its end, where the hidden camera is named.
bool homeSceneLive()
{
    if (!homeScenePage)
        return false;
    // One tile without a frame holds the whole scene back. The camera without a signal does not,
    // as long as it is hidden and has no tile.
    for (const CameraTile* tile : homeScenePage->grid().tiles())
        if (homeSceneFrames(tile->feedView()) == 0)
            return false;
    if (auto* scroll = homeScenePage->window()->findChild<QScrollArea*>())
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    return true;
}

// Five cameras with pictures and an RTSP camera without a signal, camera 2 "Studio left" selected
// and the gamepad plugged in.
HomeView& homeSceneStudio(test::UIFixture& fixture, const QSize& size)
{
    test::simulateCaptureCards(fixture);
    // The four peers are started together and then awaited with one shared limit. Assigning to the
    // array also destroys the peers of an earlier build of this scene.
    for (auto& peer : homeScenePeers)
        peer = std::make_unique<test::FfmpegMjpegServer>(25, "640x360");
    homeSceneRefusing = std::make_unique<test::RefusingPort>();
    test::runEventsUntil(
        [] {
            for (const auto& peer : homeScenePeers)
                if (!peer->listening())
                    return false;
            return true;
        },
        kHomeSceneSettle);
    const Camera balcony =
        test::rtspCamera("Balcony", "rtsp://127.0.0.1:" + std::to_string(homeSceneRefusing->port()) + "/stream");
    // The order gives the cameras their numbers. Peers 0 to 3 feed the first, second, third and
    // fifth cameras; the fourth is the one without a signal, and the sixth takes its picture from
    // a capture channel instead of a peer.
    const std::vector<Camera> cameras {
        test::loopbackCamera("Wide", homeScenePeers[0]->port()),
        test::loopbackCamera("Studio left", homeScenePeers[1]->port()),
        test::loopbackCamera("Studio right", homeScenePeers[2]->port()),
        balcony,
        test::loopbackCamera("Lectern", homeScenePeers[3]->port()),
        test::loopbackCamera("Desk", 80, CameraProtocol::panasonicAW, CameraVideo::channel(1)),
    };
    // Given once the state runs: start-up clears ports that are not the protocol's own.
    fixture.state().setCameras(cameras);
    // Marked by hand, so the scene need not wait for a connection to fail. The id comes from the
    // local balcony, whose copy is in the list.
    fixture.state().cameras().camerasWithoutSignal.set({balcony.id});
    // Counts from one, so 2 is the second entry of the list above.
    fixture.selectCamera(2);
    test::assignCaptureCardChannels(fixture);
    fixture.environment().gamepads()->plug(1, "Test Gamepad");
    HomeView& page = test::homePage(fixture, size);
    homeScenePage = &page;
    // The page learns of the gamepad through the event loop, so events are run until the
    // controller tile carries its name.
    test::runEventsUntil([&page] { return page.controllerStat().value() == QStringLiteral("Test Gamepad"); },
                         kHomeSceneSettle);
    return page;
}

// A sheet drawn inside the main window over the dimmed page, where one screenshot shows both.
void homeSceneSheet(MainWindow& window, QDialog& sheet)
{
    // Replaces the dialog's window flags, so it becomes an ordinary child of the main window
    // instead of a window of its own. Changing the flags hides the widget, which is why show()
    // comes after.
    sheet.setWindowFlags(Qt::Widget);
    sheet.show();
    sheet.adjustSize();
    sheet.raise();
}

std::vector<QWidget*> homeSceneDiscovery(test::UIFixture& fixture, const QSize& size, bool found)
{
    fixture.seedCameras(2);
    MainWindow& window = fixture.mainWindow(size);
    test::homePage(fixture, size);
    auto& cameras = fixture.state().cameras();
    // The results are written straight into the state before the sheet is built, so it has them
    // from the start. With isDiscovering set, the sheet is caught in mid-search: three candidates
    // found, two cameras counted as added. Without found, these values are left as the fixture has
    // them.
    if (found) {
        cameras.discovered.set({test::foundCamera("AW-UE150", "127.0.0.1", 80, true, "HTTP"),
                                test::foundCamera("AW-HE40", "192.168.1.41", 80, true, "mDNS"),
                                test::foundCamera("192.168.1.57", "192.168.1.57", 8080, false, "HTTP")});
        cameras.autoAddedCount.set(2);
        cameras.isDiscovering.set(true);
    }
    auto* sheet = new DiscoverySheet(fixture.state(), &window);
    homeSceneSheet(window, *sheet);
    return {&window};
}

} // namespace

Scene homeEmptyScene()
{
    return {.name = QStringLiteral("home-empty"),
            .onFixture = [](test::UIFixture& fixture, const QSize& size) -> std::vector<QWidget*> {
                // Called for its effect of opening the page; the window to shoot is then asked for
                // from the fixture.
                test::homePage(fixture, size);
                return {&fixture.mainWindow()};
            }};
}

Scene homeCamerasScene()
{
    return {.name = QStringLiteral("home-cameras"),
            .ready = homeSceneLive,
            .onFixture = [](test::UIFixture& fixture, const QSize& size) -> std::vector<QWidget*> {
                homeSceneStudio(fixture, size);
                return {&fixture.mainWindow()};
            }};
}

Scene homeDiscoveryScene()
{
    return {.name = QStringLiteral("home-discovery"), .onFixture = [](test::UIFixture& fixture, const QSize& size) {
                return homeSceneDiscovery(fixture, size, true);
            }};
}

Scene homeDiscoveryEmptyScene()
{
    return {.name = QStringLiteral("home-discovery-empty"),
            .onFixture = [](test::UIFixture& fixture, const QSize& size) {
                return homeSceneDiscovery(fixture, size, false);
            }};
}

Scene homeSignInScene()
{
    return {.name = QStringLiteral("home-sign-in"),
            .onFixture = [](test::UIFixture& fixture, const QSize& size) -> std::vector<QWidget*> {
                fixture.seedCameras(3);
                MainWindow& window = fixture.mainWindow(size);
                test::homePage(fixture, size);
                // Has to be in place before Save is clicked below, or that save would not meet the
                // failure.
                fixture.environment().secrets().setSaveFailure(
                    PalomirVaultStatus::failed(-25308, "User interaction is not allowed."));
                // Indexed from zero, so this is the second of the three seeded cameras.
                auto* sheet =
                    new CredentialPromptSheet(fixture.state(), fixture.state().cameras().cameras.get()[1], &window);
                homeSceneSheet(window, *sheet);
                // Sends key events as typing does, so the field also emits textEdited, which
                // setText would not.
                QTest::keyClicks(sheet->passwordField(), QStringLiteral("secret"));
                sheet->saveButton()->click();
                // Waits for two things: the save has ended, and the note has text to show in the
                // picture.
                test::runEventsUntil([sheet] { return sheet->isSaving() == false && !sheet->note()->text().isEmpty(); },
                                     kHomeSceneSettle);
                // The note was filled after homeSceneSheet had sized the sheet, so the size is
                // worked out again to fit it.
                sheet->adjustSize();
                return {&window};
            }};
}

} // namespace palomir::screens
