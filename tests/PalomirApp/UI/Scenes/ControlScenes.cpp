#include "Scenes/ControlScenes.h"

#include "Control/PointerEvents.h"
#include "Core/AppState.h"
#include "Core/CameraDriving.h"
#include "Engines/Capture/PresetThumbnails.h"
#include "Fixture/CaptureCards.h"
#include "Fixture/ControlSetups.h"
#include "Fixture/HeldKeys.h"
#include "Fixture/LoopbackCamera.h"
#include "Fixture/UIFixture.h"
#include "Scenes/JpegBytes.h"
#include "TestSupport/FfmpegMjpegServer.h"
#include "TestSupport/MainLoop.h"
#include "UI/Camera/BuiltInFeedPicture.h"
#include "UI/Camera/CameraFeedSurface.h"
#include "UI/Camera/CameraFeedView.h"
#include "UI/Camera/ChannelPicture.h"
#include "UI/Camera/ChannelSurface.h"
#include "UI/Control/AxisInversionControls.h"
#include "UI/Control/CameraControlView.h"
#include "UI/Control/CameraRail.h"
#include "UI/Control/CameraRailGrid.h"
#include "UI/Control/CameraRailTile.h"
#include "UI/Control/CameraStage.h"
#include "UI/Control/DriveBar.h"
#include "UI/Control/JoystickPad.h"
#include "UI/Control/ManualAxisSlider.h"
#include "UI/Control/PresetRail.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Design/PreviewView.h"
#include "UI/Shared/KeyCap.h"
#include "UI/Shared/KeyboardEventFilter.h"
#include "UI/Shared/KeyboardHintStrip.h"
#include "UI/Shell/MainWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include <array>
#include <memory>

namespace palomir::screens {

namespace {

using namespace std::chrono_literals;

constexpr auto kControlSceneSettle = 10s;
// A panel keeps sending its stick's position well inside the activity monitor's patience.
constexpr auto kControlScenePanelRepeat = 400ms;
constexpr double kControlScenePanelPan = 0.5;
constexpr double kControlScenePanelTilt = -0.5;
// Where the iris knob was let go, to the left of the centre.
constexpr double kControlSceneIrisPull = -26;

// The MJPEG peers outlive the fixture the tool keeps, and with it every picture that reads them.
std::array<std::unique_ptr<test::FfmpegMjpegServer>, 4> controlScenePeers;
QPointer<CameraControlView> controlScenePage;
QPointer<test::HeldKeys> controlSceneKeys;

std::uint64_t controlSceneFrames(const CameraFeedView& view)
{
    if (const auto* feed = qobject_cast<const BuiltInFeedPicture*>(view.picture()))
        return feed->surface().preview().framesShown();
    if (const auto* channel = qobject_cast<const ChannelPicture*>(view.picture()))
        return channel->surface().preview().framesShown();
    return 0;
}

bool controlSceneLive()
{
    if (!controlScenePage || !controlScenePage->stage())
        return false;
    if (controlSceneFrames(controlScenePage->stage()->feedView()) == 0)
        return false;
    for (const CameraRailTile* tile : controlScenePage->cameraRail()->grid().tiles()) {
        // The stage's camera serves one connection: its tile waits on the stage's feed.
        if (tile->isActive())
            continue;
        if (controlSceneFrames(tile->feedView()) == 0)
            return false;
    }
    return true;
}

// A preset picture: a dusk gradient with a lighter band, as a stored shot looks small.
std::vector<std::uint8_t> controlSceneShot(const QColor& top, const QColor& bottom)
{
    QImage image(320, 180, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 0, 180);
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    painter.fillRect(image.rect(), gradient);
    painter.fillRect(QRect(0, 110, 320, 24), QColor(255, 255, 255, 40));
    painter.end();
    return jpegBytes(image);
}

// Five cameras, camera 2 "Studio left" selected, presets 1 and 2 of it with pictures.
void controlSceneStudio(test::UIFixture& fixture)
{
    test::simulateCaptureCards(fixture);
    for (auto& peer : controlScenePeers)
        peer = std::make_unique<test::FfmpegMjpegServer>(25, "640x360");
    test::runEventsUntil(
        [] {
            for (const auto& peer : controlScenePeers)
                if (!peer->listening())
                    return false;
            return true;
        },
        kControlSceneSettle);
    const std::vector<Camera> cameras {
        test::loopbackCamera("Wide", controlScenePeers[0]->port()),
        test::loopbackCamera("Studio left", controlScenePeers[1]->port()),
        test::loopbackCamera("Studio right", controlScenePeers[2]->port()),
        test::loopbackCamera("Lectern", controlScenePeers[3]->port()),
        test::loopbackCamera("Desk", 80, CameraProtocol::panasonicAW, CameraVideo::channel(1)),
    };
    // Given once the state runs: start-up clears ports that are not the protocol's own.
    fixture.state().setCameras(cameras);
    fixture.selectCamera(2);
    test::assignCaptureCardChannels(fixture);
    PresetThumbnails::store(controlSceneShot(QColor(40, 70, 110), QColor(200, 140, 90)),
        PresetThumbnails::presetKey(cameras[1].id, 1));
    PresetThumbnails::store(controlSceneShot(QColor(30, 90, 80), QColor(180, 190, 120)),
        PresetThumbnails::presetKey(cameras[1].id, 2));
}

// Store mode armed, and the note a store of preset 2 leaves.
void controlSceneArm(test::UIFixture& fixture, CameraControlView& page)
{
    controlScenePage = &page;
    page.presetRail()->storeButton().click();
    fixture.state().cameras().presetNote.set(std::string("Preset 2 stored on Studio left."));
    test::runEventsUntil([&page] { return page.presetRail()->noteLabel().isVisibleTo(page.presetRail()); },
        kControlSceneSettle);
}

// The application's key filter as main() makes it, focus and iris manual, the iris knob let go
// off-centre, tilt inverted for camera 2, and a panel holding its stick at (0.5, -0.5).
void controlSceneDrive(test::UIFixture& fixture, CameraControlView& page)
{
    controlScenePage = &page;
    AppState& state = fixture.state();
    new KeyboardEventFilter(state.keyboard(), &page);
    state.cameraDriving().setAutoFocus(false);
    state.cameraDriving().setAutoIris(false);
    DriveBar& bar = *page.driveBar();
    test::runEventsUntil([&bar] { return bar.focusSlider() && bar.irisSlider(); }, kControlSceneSettle);
    ManualAxisSlider& iris = *bar.irisSlider();
    const QPointF centre = QRectF(iris.trackArea()).center();
    test::press(iris, centre);
    test::move(iris, centre + QPointF(kControlSceneIrisPull, 0));
    test::release(iris, centre + QPointF(kControlSceneIrisPull, 0));
    bar.inversion().checkbox(PTZAxis::tilt).click();

    auto* panel = new QTimer(&page);
    auto recordStick = [&state] {
        state.panelActivity().record(PTZAxis::pan, kControlScenePanelPan);
        state.panelActivity().record(PTZAxis::tilt, kControlScenePanelTilt);
    };
    QObject::connect(panel, &QTimer::timeout, recordStick);
    panel->start(kControlScenePanelRepeat);
    recordStick();
}

bool controlSceneCapsLit()
{
    const KeyboardHintStrip* strip = controlScenePage->hintStrip();
    return strip->cap(KeyboardDriver::Key::w).isHeld() && strip->cap(KeyboardDriver::Key::shift).isHeld();
}

// W and Shift held on the X display once the page's window has the focus (whether or not the
// pictures have come), let go with the page. The joystick shows the panel's stick once its knob
// has glided there.
bool controlSceneDriveReady()
{
    if (!controlScenePage)
        return false;
    QWidget* window = controlScenePage->window();
    if (QApplication::activeWindow() != window) {
        window->activateWindow();
        return false;
    }
    if (!controlSceneKeys)
        controlSceneKeys = new test::HeldKeys({QStringLiteral("shift"), QStringLiteral("w")}, controlScenePage);
    const JoystickPad& joystick = controlScenePage->driveBar()->joystick();
    return controlSceneCapsLit() && joystick.knobPosition() == joystick.knobTarget()
        && !joystick.knobTarget().isNull() && controlSceneLive();
}

Scene controlSceneDriven(const QString& name, bool inControlWindow)
{
    return {.name = name,
        .ready = controlSceneDriveReady,
        .onFixture = [inControlWindow](test::UIFixture& fixture, const QSize& size) -> std::vector<QWidget*> {
            controlSceneStudio(fixture);
            CameraControlView& page
                = inControlWindow ? test::controlWindowPage(fixture) : test::mainControlPage(fixture, size);
            controlSceneDrive(fixture, page);
            return {page.window()};
        }};
}

} // namespace

Scene controlPageScene()
{
    return {.name = QStringLiteral("control-page"),
        .ready = controlSceneLive,
        .onFixture = [](test::UIFixture& fixture, const QSize& size) -> std::vector<QWidget*> {
            controlSceneStudio(fixture);
            CameraControlView& page = test::mainControlPage(fixture, size);
            controlSceneArm(fixture, page);
            return {&fixture.mainWindow()};
        }};
}

Scene controlWindowScene()
{
    return {.name = QStringLiteral("control-window"),
        .ready = controlSceneLive,
        .onFixture = [](test::UIFixture& fixture, const QSize&) -> std::vector<QWidget*> {
            controlSceneStudio(fixture);
            CameraControlView& page = test::controlWindowPage(fixture);
            controlSceneArm(fixture, page);
            return {page.window()};
        }};
}

Scene controlDriveScene() { return controlSceneDriven(QStringLiteral("control-drive"), false); }

Scene controlDriveWindowScene() { return controlSceneDriven(QStringLiteral("control-drive-window"), true); }

Scene controlEmptyScene()
{
    return {.name = QStringLiteral("control-empty"),
        .onFixture = [](test::UIFixture& fixture, const QSize& size) -> std::vector<QWidget*> {
            fixture.seedCameras(3);
            fixture.selectCamera(0);
            test::mainControlPage(fixture, size);
            return {&fixture.mainWindow()};
        }};
}

} // namespace palomir::screens
