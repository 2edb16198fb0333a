/*
 * Brings the Settings page of the real main window into four states: cameras with pictures, the
 * sign-in popover after a save that was taken or refused, and two cameras just added. The first
 * three share a path: `settingsStudio` starts the picture sources, gives the state its cameras and
 * opens a tile, and `settingsSaved` goes on from there to the popover. The sources are globals, so
 * they stay up after the scene function has returned. The last scene starts without cameras and
 * checks its own shot.
 */
#include "Scenes/SettingsScenes.h"

#include "Core/AppState.h"
#include "Fixture/LoopbackCamera.h"
#include "Fixture/UIFixture.h"
#include "TestSupport/FfmpegMjpegServer.h"
#include "TestSupport/GStreamerCamera.h"
#include "TestSupport/MainLoop.h"
#include "UI/Camera/CameraFeedView.h"
#include "UI/Camera/CameraPicture.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Settings/CameraCard.h"
#include "UI/Settings/CameraGrid.h"
#include "UI/Settings/CameraGridTile.h"
#include "UI/Settings/CaptionSymbolButton.h"
#include "UI/Settings/CredentialsPopover.h"
#include "UI/Settings/SettingsView.h"
#include "UI/Settings/TilePicture.h"
#include "UI/Shell/ContentView.h"
#include "UI/Shell/MainWindow.h"
#include "UI/Shell/PageHost.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <array>
#include <cstdio>
#include <memory>

namespace palomir::screens {

namespace {

using namespace std::chrono_literals;

// The longest that a single wait may take, not a fixed delay.
constexpr auto kSettingsSceneSettle = 10s;

// The peers outlive the fixture the tool keeps, and with it every picture that reads them.
std::array<std::unique_ptr<test::FfmpegMjpegServer>, 4> settingsScenePeers;
std::unique_ptr<test::GStreamerCamera> settingsSceneRTSP;

// The open tile: the RTSP camera, first in the list so that it shows without scrolling.
CameraGridTile& settingsStudio(test::UIFixture& fixture, const QSize& size)
{
    // A later scene replaces the peers of an earlier one; each new peer is made before the old one
    // is destroyed.
    for (auto& peer : settingsScenePeers)
        peer = std::make_unique<test::FfmpegMjpegServer>(25, "640x360");
    settingsSceneRTSP = std::make_unique<test::GStreamerCamera>();
    // A camera that failed to start is only reported, and the scene carries on with the rest.
    if (!settingsSceneRTSP->failure().empty())
        std::fprintf(stderr, "settings scenes: %s\n", settingsSceneRTSP->failure().c_str());
    // The cameras below are given the peers' ports, so all four must accept connections first. One
    // that is not listening yet ends the round with false.
    test::runEventsUntil(
        [] {
            for (const auto& peer : settingsScenePeers)
                if (!peer->listening())
                    return false;
            return true;
        },
        kSettingsSceneSettle);
    // Pulpit is to take its picture from the RTSP server through `streamURL`; the four other
    // cameras each point at the port of their own MJPEG peer.
    Camera pulpit = test::loopbackCamera("Pulpit", 80, CameraProtocol::sonyCGI, CameraVideo::rtsp());
    pulpit.streamURL = settingsSceneRTSP->openURL("/video1");
    const std::vector<Camera> cameras {
        pulpit,
        test::loopbackCamera("Wide", settingsScenePeers[0]->port()),
        test::loopbackCamera("Studio left", settingsScenePeers[1]->port()),
        test::loopbackCamera("Studio right", settingsScenePeers[2]->port()),
        test::loopbackCamera("Lectern", settingsScenePeers[3]->port()),
    };
    AppState& state = fixture.state();
    // Given once the state runs: start-up clears ports that are not the protocol's own.
    state.setCameras(cameras);
    fixture.mainWindow(size);
    state.settings().tab.set(ContentTabs::Tab::settings);
    SettingsView* page = nullptr;
    // The page is looked up anew in each round: the cast gives null while the host still shows
    // another page, and the tile has to be there as well before it can be opened.
    test::runEventsUntil(
        [&] {
            page = qobject_cast<SettingsView*>(fixture.content().pageHost().page());
            return page && page->cameraCard()->grid()->tile(pulpit.id);
        },
        kSettingsSceneSettle);
    CameraGridTile& tile = *page->cameraCard()->grid()->tile(pulpit.id);
    tile.setExpanded(true);
    // The pictures' first frames.
    QTest::qWait(2000);
    // The grid keeps the tile; the reference is good only while the page stands.
    return tile;
}

// Signs in on the open tile through the same buttons and fields a user has. `refused` decides the
// outcome by making the fixture's secret store fail, so the popover runs its real path in both
// cases.
CredentialsPopover& settingsSaved(test::UIFixture& fixture, const QSize& size, bool refused)
{
    CameraGridTile& tile = settingsStudio(fixture, size);
    // Set before the Save click, which is what reaches the store.
    if (refused)
        fixture.environment().secrets().setSaveFailure(
            PalomirVaultStatus::failed(-1, "The keyring is locked and its owner did not unlock it."));
    // The popover is asked for only after this click, which opens it.
    tile.signInButton()->click();
    CredentialsPopover& popover = *tile.credentialsPopover();
    popover.usernameField()->setText(QStringLiteral("operator"));
    popover.passwordField()->setText(QStringLiteral("secret"));
    popover.saveButton()->click();
    // The save may finish after the click has returned. Both outcomes end with `isSaving()` false,
    // so one wait serves for either.
    test::runEventsUntil([&] { return !popover.isSaving(); }, kSettingsSceneSettle);
    return popover;
}

// The start of the accessible name expected of a picture without an address. It stands at
// namespace scope so that the check can read it without a capture, and has to follow the wording
// used by the picture.
const QString kAwaitingAddress = QStringLiteral("Type the camera's address");

} // namespace

Scene settingsCamerasScene()
{
    return {.name = QStringLiteral("settings-cameras"),
            .onFixture = [](test::UIFixture& fixture, const QSize& size) -> std::vector<QWidget*> {
                // The returned tile is not needed: the shot is of the whole main window, with the
                // tile open inside it.
                settingsStudio(fixture, size);
                return {&fixture.mainWindow()};
            }};
}

Scene settingsPopoverSavedScene()
{
    return {.name = QStringLiteral("settings-popover-saved"),
            .onFixture = [](test::UIFixture& fixture, const QSize& size) -> std::vector<QWidget*> {
                // False leaves the secret store working, so the save is taken.
                settingsSaved(fixture, size, false);
                return {&fixture.mainWindow()};
            }};
}

Scene settingsPopoverFailedScene()
{
    return {.name = QStringLiteral("settings-popover-failed"),
            .onFixture = [](test::UIFixture& fixture, const QSize& size) -> std::vector<QWidget*> {
                // True makes the store refuse, and the popover is shot with the outcome of that.
                settingsSaved(fixture, size, true);
                return {&fixture.mainWindow()};
            }};
}

// No cameras are seeded, because the check counts on exactly the two that the button adds.
Scene settingsCameraAddedScene()
{
    return {
        .name = QStringLiteral("settings-camera-added"),
        .onFixture = [](test::UIFixture& fixture, const QSize& size) -> std::vector<QWidget*> {
            AppState& state = fixture.state();
            fixture.mainWindow(size);
            state.settings().tab.set(ContentTabs::Tab::settings);
            SettingsView* page = nullptr;
            // The condition both stores the page and tests it, so `page` is set once the wait has
            // succeeded.
            test::runEventsUntil(
                [&] { return (page = qobject_cast<SettingsView*>(fixture.content().pageHost().page())) != nullptr; },
                kSettingsSceneSettle);
            CameraCard& card = *page->cameraCard();
            // Two clicks on an empty list give two cameras. The second is the last in the list,
            // which is why its id is read from `back()`.
            card.addButton()->click();
            card.addButton()->click();
            const UUID second = state.cameras().cameras.get().back().id;
            // The tile can appear later than the camera does in the state, so it is awaited by id
            // before being opened.
            test::runEventsUntil([&] { return card.grid()->tile(second) != nullptr; }, kSettingsSceneSettle);
            card.grid()->tile(second)->setExpanded(true);
            QTest::qWait(500);
            return {&fixture.mainWindow()};
        },
        .check = [](const QWidget& window, const QImage& shot) -> QString {
            // Searches the whole tree below the window, so tiles count wherever the page nests
            // them.
            const auto tiles = window.findChildren<const CameraGridTile*>();
            if (tiles.size() != 2)
                return QStringLiteral("%1 camera tiles, not the two added").arg(tiles.size());
            for (const CameraGridTile* tile : tiles) {
                const CameraPicture* picture = tile->picture()->feed()->picture();
                // Only the beginning is compared; the name may go on after the sentence.
                if (!picture->isVisible() || !picture->accessibleName().startsWith(kAwaitingAddress))
                    return QStringLiteral("a new camera's picture reads \"%1\"").arg(picture->accessibleName());
                // The sentence as shot: the picture's fill is broken by its letters.
                const QRect area(picture->mapTo(&window, QPoint(0, 0)), picture->size());
                // Two pixels in from the corner is taken as plain fill: a picture at (100, 200) is
                // sampled at (102, 202).
                const QColor fill = shot.pixelColor(area.topLeft() + QPoint(2, 2));
                int marked = 0;
                // `bottom()` and `right()` are the last pixels inside the area, hence `<=`: a top
                // of 200 and a height of 90 end at 289.
                for (int y = area.top(); y <= area.bottom(); ++y)
                    for (int x = area.left(); x <= area.right(); ++x)
                        marked += shot.pixelColor(x, y) != fill ? 1 : 0;
                // A few stray pixels are not a sentence: 49 differing ones fail the shot, 50 pass.
                if (marked < 50)
                    return QStringLiteral("a new camera's picture shows nothing over its fill");
            }
            // An empty answer means that nothing is wrong.
            return QString();
        }};
}

} // namespace palomir::screens
