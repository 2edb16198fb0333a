/*
 * Builds the pictures of the Switcher page in working and failing states: live inputs, long device
 * names, a lost signal, a camera reconnecting, no inputs, a failed stream, a full disk and a
 * blocked go-live. A set-up callback drives the fixture's application into the state and runs the
 * event loop until the widgets report it. Where a scene has a check, that callback then examines
 * the window and its picture and returns a sentence naming the first fault, or an empty string. A
 * set-up that does not settle prints a message or times out and is pictured anyway, which leaves
 * it to the check to notice.
 */
#include "Scenes/SwitcherScenes.h"

#include "Core/AppState.h"
#include "Core/IsoRecordingControl.h"
#include "Core/ProgrammeAudioControl.h"
#include "Core/RecordingStops.h"
#include "Core/StreamingControl.h"
#include "Core/SwitcherOperations.h"
#include "Engines/Capture/NetworkCaptureHub.h"
#include "Engines/Capture/RecordingPreflight.h"
#include "Engines/Program/StreamEngine.h"
#include "Fixture/CaptureCards.h"
#include "Fixture/MultiviewSetups.h"
#include "Fixture/OutputSetups.h"
#include "Fixture/StreamingSetups.h"
#include "Fixture/SwitcherSetups.h"
#include "Fixture/UIFixture.h"
#include "Scenes/FlatPicture.h"
#include "TestSupport/GStreamerCamera.h"
#include "TestSupport/MainLoop.h"
#include "TestSupport/MediaCore/SimControl.h"
#include "TestSupport/UI/PixelTestSupport.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Design/StatusPill.h"
#include "UI/Multiview/MultiviewFooter.h"
#include "UI/Multiview/MultiviewFooterItem.h"
#include "UI/Multiview/MultiviewGrid.h"
#include "UI/Multiview/MultiviewTile.h"
#include "UI/Multiview/MultiviewTileOverlay.h"
#include "UI/Multiview/MultiviewWindowView.h"
#include "UI/Shell/MainWindow.h"
#include "UI/Shell/RecordingStopNotice.h"
#include "UI/Streaming/ProgramRecordButton.h"
#include "UI/Streaming/StreamButton.h"
#include "UI/Streaming/StreamingView.h"
#include "UI/Switcher/CanvasSurface.h"
#include "UI/Switcher/MonitorPane.h"
#include "UI/Switcher/ProgramMeter.h"
#include "UI/Switcher/SourceButton.h"
#include "UI/Switcher/SwitcherView.h"

#include <QLabel>

#include <cstdio>

namespace palomir::screens {

namespace {

// A monitor or the Cut button reaching past the monitors' area is drawn cut off by the row below.
QString monitorsCutOff(const SwitcherView& switcher)
{
    // The programme pane's parent is taken as the monitors' area, so moving the pane into another
    // container changes what is measured. Area and parts are both mapped into the switcher's
    // coordinates before they are compared. With an area 400 high, a button at y 380 and 30 high
    // ends at 410 and is reported by its class name. An empty string means that all three fit.
    const QWidget& monitors = *switcher.programmePane().parentWidget();
    const QRect area(monitors.mapTo(&switcher, QPoint()), monitors.size());
    for (const QWidget* part : std::initializer_list<const QWidget*> {
             &switcher.previewPane(), &switcher.programmePane(), &switcher.cutButton()}) {
        if (!area.contains(QRect(part->mapTo(&switcher, QPoint()), part->size())))
            return QStringLiteral("%1 reaches past the monitors' area").arg(part->metaObject()->className());
    }
    return QString();
}

using namespace std::chrono_literals;
using test::SwitcherSetups;

// Upper limit for one wait, not a fixed delay: a wait ends as soon as its condition holds. A wait
// that runs out is not reported here, and the set-up goes on.
constexpr auto kSwitcherSceneSettle = 15s;
constexpr double kSceneTransitionSeconds = 3;
// What the full disk's every look finds free.
constexpr std::int64_t kSceneFreeBytes = 4096;
constexpr const char* kSceneLongDeviceName = "Focusrite Scarlett 18i20 USB Multichannel Audio Interface";

// The programme on a capture card, as a show has its camera: the simulator's UYVY pictures and
// sound through the real capture path, a green and a blue input beside it; the page shown.
SwitcherView& switcherOnCard(test::UIFixture& fixture, const QSize& size)
{
    // The capture cards are put in place before the channels are set up, because the first channel
    // is then opened on one of them.
    test::useCaptureCards(fixture);
    if (!SwitcherSetups::cardAndColouredChannels(fixture, {SwitcherSetups::kGreen, SwitcherSetups::kBlue}))
        std::fprintf(stderr, "palomir_screens: the switcher's inputs did not settle, shooting anyway\n");
    return *SwitcherSetups::show(fixture, size).switcher();
}

// Whether the shot of `window` holds the warning colour where `widget` draws `mark`.
bool warnedIn(const QWidget& window, const QImage& shot, const QWidget& widget, const QRect& mark)
{
    // The picture may have more pixels than the window has units. For a window 1400 wide and a
    // picture 2800 wide the scale is 2, so a mark at (10, 20) of 30 by 8 is looked for at (20, 40)
    // in 60 by 16.
    const qreal scale = qreal(shot.width()) / window.width();
    const QRect at(widget.mapTo(&window, mark.topLeft()) * scale, mark.size() * scale);
    // An empty mark has to fail before the copy. QImage::copy returns the whole image for a null
    // rectangle, and a warning colour anywhere in the window would then pass for this mark.
    return !mark.isEmpty() && test::containsColour(shot.copy(at), Palette::warn(), 8);
}

} // namespace

Scene switcherScene()
{
    return {.name = QStringLiteral("switcher"),
            .onFixture = [](test::UIFixture& fixture, const QSize& size) -> std::vector<QWidget*> {
                SwitcherView& switcher = switcherOnCard(fixture, size);
                AppState& state = fixture.state();
                for (int channel : {1, 2})
                    state.switcherOperations().addSwitcherChannel(channel);
                // Channel 0 is the card and stays on programme, while the preview gets the first
                // coloured input, so the two monitors show different pictures.
                state.switcherOperations().setPreview(ProgramCompositor::Source::channel(1));
                state.switcherOperations().setTransitionSeconds(kSceneTransitionSeconds);
                test::runEventsUntil(
                    [&] {
                        // Three things arrive independently: a frame in the preview, a programme
                        // picture that is not one flat colour, and sound on the meter. The levels
                        // can still be empty at first, so that is tested before the first one is
                        // read.
                        return switcher.previewPane().surface().framesShown() > 0
                            && !FlatPicture::isFlat(switcher.programmePane().surface().image())
                            && !switcher.meter().levels().empty() && switcher.meter().levels()[0] > 0;
                    },
                    kSwitcherSceneSettle);
                return {&fixture.mainWindow()};
            },
            .check =
                [](const QWidget& window, const QImage& shot) {
                    // The window is searched again because the check receives only the window and
                    // its picture, not the references the set-up held.
                    const auto* switcher = window.findChild<const SwitcherView*>();
                    if (!switcher)
                        return QStringLiteral("the switcher is not on show");
                    if (const QString cut = monitorsCutOff(*switcher); !cut.isEmpty())
                        return cut;
                    // The set-up waited for the live surface to hold a picture. This looks at the
                    // same place in the finished shot, so a frame that arrived but was not drawn
                    // is still caught.
                    return FlatPicture::flatFault(shot, window, switcher->programmePane().surface(),
                                                  QStringLiteral("the programme monitor"));
                }};
}

Scene switcherCardNamesScene()
{
    return {.name = QStringLiteral("switcher-card-names"),
            .onFixture = [](test::UIFixture& fixture, const QSize& size) -> std::vector<QWidget*> {
                test::OutputSetups::SoundDevice interface {
                    "palomir_long", kSceneLongDeviceName, 2, true
                };
                // The long-named device must be on offer before it is chosen by name further down,
                // and the stereo device stays beside it in the list.
                test::OutputSetups::useSoundDevices(fixture, {test::OutputSetups::kStereo, interface});
                test::OutputSetups::useCaptureCards(fixture);
                if (!test::OutputSetups::showOnCaptureCards(fixture, size))
                    std::fprintf(stderr, "palomir_screens: the capture cards did not settle, shooting anyway\n");
                AppState& state = fixture.state();
                // The device is selected by its name, so this has to be the same string it was
                // registered with.
                state.programmeAudioControl().setProgramAudioDeviceName(interface.name);
                for (int channel : {0, 1})
                    state.switcherOperations().addSwitcherChannel(channel);
                state.switcherOperations().setPreview(ProgramCompositor::Source::channel(1));
                SwitcherView& switcher = *SwitcherSetups::page(fixture).switcher();
                test::runEventsUntil(
                    [&] {
                        // The caption must equal the whole device name, which shows that the meter
                        // has moved to the chosen device. A level above zero then shows that sound
                        // is reaching it.
                        return switcher.meter().captionText() == QString::fromStdString(interface.name)
                            && !switcher.meter().levels().empty() && switcher.meter().levels()[0] > 0;
                    },
                    kSwitcherSceneSettle);
                return {&fixture.mainWindow()};
            }};
}

Scene switcherNoSignalScene()
{
    return {.name = QStringLiteral("switcher-no-signal"),
            .onFixture = [](test::UIFixture& fixture, const QSize& size) -> std::vector<QWidget*> {
                SwitcherView& switcher = switcherOnCard(fixture, size);
                AppState& state = fixture.state();
                for (int channel : {0, 1, 2})
                    state.switcherOperations().addSwitcherChannel(channel);
                state.switcherOperations().setPreview(ProgramCompositor::Source::channel(1));
                // A real picture is waited for before the signal is cut, so that what is shown is
                // an input lost while on programme and not one that had yet to start.
                test::runEventsUntil([&] { return !FlatPicture::isFlat(switcher.programmePane().surface().image()); },
                                     kSwitcherSceneSettle);
                // The card's input on programme stops sending.
                test::SimControl::set(0, {{"signal", false}});
                // Only the programme pane is waited for here. The check also requires the mark on
                // the source button.
                test::runEventsUntil([&] { return switcher.programmePane().isNoSignal(); }, kSwitcherSceneSettle);
                return {&fixture.mainWindow()};
            },
            .check =
                [](const QWidget& window, const QImage& shot) {
                    const auto* switcher = window.findChild<const SwitcherView*>();
                    if (!switcher)
                        return QStringLiteral("the switcher is not on show");
                    const MonitorPane& programme = switcher->programmePane();
                    // The lookup can give no button for a source, so the pointer is tested before
                    // its mark is read.
                    const SourceButton* button = switcher->sourceButton(ProgramCompositor::Source::channel(0));
                    if (!programme.isNoSignal() || !button || !button->isNoSignal())
                        return QStringLiteral("the stopped input is not marked");
                    // The flags tested above say what the widgets believe. These two tests look
                    // for the warning colour in the picture itself, so a mark that is set but not
                    // painted fails.
                    if (!warnedIn(window, shot, programme, programme.markRect()))
                        return QStringLiteral("no warning colour in the programme monitor's mark");
                    if (!warnedIn(window, shot, *button, button->markRect()))
                        return QStringLiteral("no warning colour in the source button's mark");
                    return QString();
                }};
}

Scene switcherReconnectingScene()
{
    // Static because the callbacks run after this function has returned, and because a lambda may
    // use a static local without capturing it.
    static const QString kReconnecting = QString::fromUtf8(NetworkCaptureHub::kReconnecting);
    return {.name = QStringLiteral("switcher-reconnecting"),
            .onFixture = [](test::UIFixture& fixture, const QSize& size) -> std::vector<QWidget*> {
                // Gone with the scene's set-up: the camera is away by the shot.
                test::GStreamerCamera camera;
                // A camera that failed to start is only reported. The set-up goes on and the check
                // finds the mark absent.
                if (!camera.failure().empty())
                    std::fprintf(stderr, "palomir_screens: %s\n", camera.failure().c_str());
                if (!SwitcherSetups::cameraAndColouredChannels(fixture, camera.openURL("/h264aac"),
                                                               {SwitcherSetups::kGreen, SwitcherSetups::kBlue}))
                    std::fprintf(stderr, "palomir_screens: the switcher's inputs did not settle, shooting anyway\n");
                AppState& state = fixture.state();
                SwitcherView& switcher = *SwitcherSetups::show(fixture, size).switcher();
                for (int channel : {0, 1, 2})
                    state.switcherOperations().addSwitcherChannel(channel);
                // The camera is on channel 0 and goes on programme, so losing it shows in the
                // programme monitor, on its source button and in the first Multiview tile.
                state.compositor().program = ProgramCompositor::Source::channel(0);
                state.switcherOperations().setPreview(ProgramCompositor::Source::channel(1));
                // One destination of two is taken down on purpose: the check expects the
                // Multiview's footer to read exactly that count.
                if (!test::StreamingSetups::liveWithOneOfTwoDown(fixture))
                    std::fprintf(stderr, "palomir_screens: the destination did not go down, shooting anyway\n");
                MultiviewWindowView& multiview = test::MultiviewSetups::open(fixture, size);
                // The camera's picture must have reached the programme before the camera is
                // stopped. Otherwise the input would be one still connecting for the first time,
                // not one that is reconnecting.
                test::runEventsUntil([&] { return !FlatPicture::isFlat(switcher.programmePane().surface().image()); },
                                     kSwitcherSceneSettle);
                camera.stop();
                test::runEventsUntil(
                    [&] {
                        // All three places must carry the mark before the picture is taken, as
                        // they need not update in the same pass of the event loop. The tile is
                        // read with at(0), so the Multiview must have been opened with at least
                        // one.
                        const SourceButton* button = switcher.sourceButton(ProgramCompositor::Source::channel(0));
                        return switcher.programmePane().mark() == kReconnecting && button
                            && button->mark() == kReconnecting
                            && multiview.grid().tiles().at(0)->overlay().mark() == kReconnecting;
                    },
                    kSwitcherSceneSettle);
                // Two windows are handed back, and the one check below serves them both.
                return {&fixture.mainWindow(), multiview.window()};
            },
            .check =
                [](const QWidget& window, const QImage& shot) {
                    // The check tells the two windows apart by the view it finds inside. The
                    // Multiview branch returns on its own, so the tests after it apply to the main
                    // window only.
                    if (const auto* multiview = window.findChild<const MultiviewWindowView*>()) {
                        const MultiviewTile& tile = *multiview->grid().tiles().at(0);
                        // The text is compared before the colour, so that a wrong mark is reported
                        // with the words it shows and not merely as a missing colour.
                        if (tile.overlay().mark() != kReconnecting)
                            return QStringLiteral("the Multiview tile reads \"%1\"").arg(tile.overlay().mark());
                        if (!warnedIn(window, shot, tile.overlay(), tile.overlay().markRect()))
                            return QStringLiteral("no warning colour in the Multiview tile's mark");
                        // The label and the widget's own colour are tested first, then the painted
                        // pixels over the whole indicator, since this item gives no separate
                        // rectangle for a mark.
                        const MultiviewFooterItem& stream = multiview->footer().streamIndicator();
                        if (stream.label() != QStringLiteral("1 OF 2 DESTINATIONS DOWN")
                            || stream.colour() != Palette::warn())
                            return QStringLiteral("the Multiview's stream indicator reads \"%1\"").arg(stream.label());
                        if (!warnedIn(window, shot, stream, stream.rect()))
                            return QStringLiteral("no warning colour in the Multiview's stream indicator");
                        return QString();
                    }
                    const auto* switcher = window.findChild<const SwitcherView*>();
                    if (!switcher)
                        return QStringLiteral("the switcher is not on show");
                    if (const QString cut = monitorsCutOff(*switcher); !cut.isEmpty())
                        return cut;
                    const MonitorPane& programme = switcher->programmePane();
                    const SourceButton* button = switcher->sourceButton(ProgramCompositor::Source::channel(0));
                    // The programme monitor and the source button are tested together for the
                    // text, then one by one for the colour, so that a colour fault names its
                    // widget.
                    if (programme.mark() != kReconnecting || !button || button->mark() != kReconnecting)
                        return QStringLiteral("the camera is not marked \"%1\"").arg(kReconnecting);
                    if (!warnedIn(window, shot, programme, programme.markRect()))
                        return QStringLiteral("no warning colour in the programme monitor's mark");
                    if (!warnedIn(window, shot, *button, button->markRect()))
                        return QStringLiteral("no warning colour in the source button's mark");
                    return QString();
                }};
}

Scene switcherEmptyScene()
{
    return {.name = QStringLiteral("switcher-empty"),
            .onFixture = [](test::UIFixture& fixture, const QSize& size) -> std::vector<QWidget*> {
                // A go-live with nothing switched on fails at once, with its sentence.
                fixture.state().streamEngine().start({}, {});
                // The stream has already failed when the page is first shown, so the page must
                // pick the failure up from the state it opens on. The switcher-stream-failed scene
                // takes the other order and fails with the page already up. No channels are set up
                // here, which leaves the switcher without inputs.
                SwitcherSetups::show(fixture, size);
                return {&fixture.mainWindow()};
            }};
}

Scene switcherStreamFailedScene()
{
    return {.name = QStringLiteral("switcher-stream-failed"),
            .onFixture = [](test::UIFixture& fixture, const QSize& size) -> std::vector<QWidget*> {
                if (!SwitcherSetups::colouredChannels(fixture, {SwitcherSetups::kGreen, SwitcherSetups::kBlue}))
                    std::fprintf(stderr, "palomir_screens: the switcher's inputs did not settle, shooting anyway\n");
                StreamingView& page = SwitcherSetups::show(fixture, size);
                // A go-live with nothing switched on fails at once, with its sentence.
                fixture.state().streamEngine().start({}, {});
                // The failure reaches the page through the event loop, so the picture waits until
                // the line is visible.
                test::runEventsUntil([&] { return page.failureLine().isVisible(); }, kSwitcherSceneSettle);
                return {&fixture.mainWindow()};
            },
            .check = [](const QWidget& window, const QImage&) {
                const auto* page = window.findChild<const StreamingView*>();
                if (!page || !page->switcher() || !page->failureLine().isVisible())
                    return QStringLiteral("the stream failure is not said");
                const MonitorPane& programme = page->switcher()->programmePane();
                // The right edge of the programme pane in window coordinates. A pane at x 700 and
                // 600 wide gives 1300, so a failure line starting at 1300 is refused and one at
                // 1301 passes.
                const int beside = programme.mapTo(&window, QPoint(programme.width(), 0)).x();
                if (page->failureLine().mapTo(&window, QPoint(0, 0)).x() <= beside)
                    return QStringLiteral("the stream failure is not beside the monitors");
                return QString();
            }};
}

Scene switcherDiskFullScene()
{
    return {.name = QStringLiteral("switcher-disk-full"),
            .onFixture = [](test::UIFixture& fixture, const QSize& size) -> std::vector<QWidget*> {
                // Every look at the recording disk finds it full.
                fixture.environment().environment().diskProbe = [](const std::filesystem::path&) {
                    // The path asked about is ignored, so the answer is the same wherever the
                    // recording folder lies. The probe is replaced before any recording starts, so
                    // that the first look already finds the disk full.
                    return RecordingPreflight::DiskState {true, true, kSceneFreeBytes};
                };
                if (!SwitcherSetups::colouredChannels(fixture, {SwitcherSetups::kGreen, SwitcherSetups::kBlue}))
                    std::fprintf(stderr, "palomir_screens: the switcher's inputs did not settle, shooting anyway\n");
                AppState& state = fixture.state();
                StreamingView& page = SwitcherSetups::show(fixture, size);
                // ISO takes run on the full disk; the programme take stopped for it (as its writer
                // says, which no disk here does), and "Record programme" then refuses.
                state.isoRecording().startRecording();
                // The stop is written into the state by hand, with the cause text shared with the
                // application so that the sentence matches.
                state.capture().programmeStop.set(std::string("Programme recording stopped: ")
                                                  + RecordingStops::kDiskFullCause);
                // The preflight must have seen the full disk before the button is pressed, or the
                // click could start a take instead of being refused. The ISO take must be running
                // too, as the picture shows both.
                test::runEventsUntil([&] { return state.preflight().diskFull() && state.isoRecording().isRecording(); },
                                     kSwitcherSceneSettle);
                // The click goes through the real button, so the refusal takes the path a user's
                // press would take. QPushButton-style clicks act at once, but the line they lead
                // to is still waited for.
                page.recordPlace().findChild<ProgramRecordButton*>()->recordButton().click();
                test::runEventsUntil([&] { return page.programmeLine().isVisible(); }, kSwitcherSceneSettle);
                return {&fixture.mainWindow()};
            },
            .check = [](const QWidget& window, const QImage&) {
                // The notice belongs to the window and the programme line to the page, so each is
                // found and tested separately. Either one missing fails the scene.
                const auto* notice = window.findChild<const RecordingStopNotice*>();
                const auto* page = window.findChild<const StreamingView*>();
                if (!notice || !notice->isVisible() || !page || !page->programmeLine().isVisible())
                    return QStringLiteral("the stop is not said under the top bar and in the header");
                return QString();
            }};
}

// The header's widest state not live: the longest reason go-live is blocked (a destination on
// without a key) beside the programme recording's stop, ISO takes running.
Scene switcherGoLiveBlockedScene()
{
    return {.name = QStringLiteral("switcher-go-live-blocked"),
            .onFixture = [](test::UIFixture& fixture, const QSize& size) -> std::vector<QWidget*> {
                if (!SwitcherSetups::colouredChannels(fixture, {SwitcherSetups::kGreen, SwitcherSetups::kBlue}))
                    std::fprintf(stderr, "palomir_screens: the switcher's inputs did not settle, shooting anyway\n");
                AppState& state = fixture.state();
                // The destination is switched on and given no key, and that alone is what blocks
                // going live. It is set before the page is shown, so the header is laid out with
                // the reason from the start.
                state.streamingControl().setDestinations(
                    {StreamDestination(UUID::random(), "Studio B", "rtmp://127.0.0.1:1/live", true)});
                StreamingView& page = SwitcherSetups::show(fixture, size);
                state.isoRecording().startRecording();
                state.capture().programmeStop.set(std::string("Programme recording stopped: ")
                                                  + RecordingStops::kDiskFullCause);
                // Only the programme line is waited for. Whether the reason beside the stream
                // button is visible as well is left to the check.
                test::runEventsUntil([&] { return page.programmeLine().isVisible(); }, kSwitcherSceneSettle);
                return {&fixture.mainWindow()};
            },
            .check =
                [](const QWidget& window, const QImage&) {
                    const auto* page = window.findChild<const StreamingView*>();
                    // Without a page there is no button either, so testing the button first also
                    // protects the use of the page in the same condition.
                    const auto* button = page ? page->goLivePlace().findChild<const StreamButton*>() : nullptr;
                    if (!button || !button->reason().isVisible() || !page->programmeLine().isVisible())
                        return QStringLiteral("the reason or the programme line is not shown");
                    // The reason is mapped into window coordinates and must lie wholly inside. In
                    // a window 1400 wide, text starting at 1300 and 150 wide would end at 1450 and
                    // be refused.
                    const QRect reason(button->reason().mapTo(&window, QPoint()), button->reason().size());
                    if (!window.rect().contains(reason))
                        return QStringLiteral("the reason leaves the window");
                    // The layout may squeeze the pill to make room for the lines beside it. A
                    // width below its size hint, say 150 against 180, means its text no longer
                    // fits.
                    if (button->pill().width() < button->pill().sizeHint().width())
                        return QStringLiteral("the stream pill is cut off");
                    // The crowded header must not push the monitors out of their area either, so
                    // its layout is held to the same rule as the plain scene. A page without a
                    // switcher passes this last test.
                    return page->switcher() ? monitorsCutOff(*page->switcher()) : QString();
                }};
}

} // namespace palomir::screens
