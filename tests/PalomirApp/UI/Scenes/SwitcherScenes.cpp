#include "Scenes/SwitcherScenes.h"

#include "Core/AppState.h"
#include "Core/IsoRecordingControl.h"
#include "Core/ProgrammeAudioControl.h"
#include "Core/RecordingStops.h"
#include "Core/SwitcherOperations.h"
#include "Engines/Capture/RecordingPreflight.h"
#include "Engines/Program/StreamEngine.h"
#include "Fixture/CaptureCards.h"
#include "Fixture/OutputSetups.h"
#include "Fixture/SwitcherSetups.h"
#include "Fixture/UIFixture.h"
#include "Scenes/FlatPicture.h"
#include "TestSupport/MainLoop.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Shell/MainWindow.h"
#include "UI/Shell/RecordingStopNotice.h"
#include "UI/Streaming/ProgramRecordButton.h"
#include "UI/Streaming/StreamingView.h"
#include "UI/Switcher/CanvasSurface.h"
#include "UI/Switcher/MonitorPane.h"
#include "UI/Switcher/ProgramMeter.h"
#include "UI/Switcher/SwitcherView.h"

#include <QLabel>

#include <cstdio>

namespace palomir::screens {

namespace {

using namespace std::chrono_literals;
using test::SwitcherSetups;

constexpr auto kSwitcherSceneSettle = 15s;
constexpr double kSceneTransitionSeconds = 3;
// What the full disk's every look finds free.
constexpr std::int64_t kSceneFreeBytes = 4096;
constexpr const char* kSceneLongDeviceName = "Focusrite Scarlett 18i20 USB Multichannel Audio Interface";

} // namespace

Scene switcherScene()
{
    return {.name = QStringLiteral("switcher"),
            .onFixture = [](test::UIFixture& fixture, const QSize& size) -> std::vector<QWidget*> {
                // The programme on a capture card, as a show has its camera: the simulator's UYVY
                // pictures and sound through the real capture path.
                test::useCaptureCards(fixture);
                if (!SwitcherSetups::cardAndColouredChannels(fixture, {SwitcherSetups::kGreen, SwitcherSetups::kBlue}))
                    std::fprintf(stderr, "palomir_screens: the switcher's inputs did not settle, shooting anyway\n");
                AppState& state = fixture.state();
                StreamingView& page = SwitcherSetups::show(fixture, size);
                for (int channel : {1, 2})
                    state.switcherOperations().addSwitcherChannel(channel);
                state.switcherOperations().setPreview(ProgramCompositor::Source::channel(1));
                state.switcherOperations().setTransitionSeconds(kSceneTransitionSeconds);
                SwitcherView& switcher = *page.switcher();
                test::runEventsUntil(
                    [&] {
                        return switcher.previewPane().surface().framesShown() > 0
                            && !FlatPicture::isFlat(switcher.programmePane().surface().image())
                            && !switcher.meter().levels().empty() && switcher.meter().levels()[0] > 0;
                    },
                    kSwitcherSceneSettle);
                return {&fixture.mainWindow()};
            },
            .check = [](const QWidget& window, const QImage& shot) {
                const auto* switcher = window.findChild<const SwitcherView*>();
                if (!switcher)
                    return QStringLiteral("the switcher is not on show");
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
                test::OutputSetups::useSoundDevices(fixture, {test::OutputSetups::kStereo, interface});
                test::OutputSetups::useCaptureCards(fixture);
                if (!test::OutputSetups::showOnCaptureCards(fixture, size))
                    std::fprintf(stderr, "palomir_screens: the capture cards did not settle, shooting anyway\n");
                AppState& state = fixture.state();
                state.programmeAudioControl().setProgramAudioDeviceName(interface.name);
                for (int channel : {0, 1})
                    state.switcherOperations().addSwitcherChannel(channel);
                state.switcherOperations().setPreview(ProgramCompositor::Source::channel(1));
                SwitcherView& switcher = *SwitcherSetups::page(fixture).switcher();
                test::runEventsUntil(
                    [&] {
                        return switcher.meter().captionText() == QString::fromStdString(interface.name)
                            && !switcher.meter().levels().empty() && switcher.meter().levels()[0] > 0;
                    },
                    kSwitcherSceneSettle);
                return {&fixture.mainWindow()};
            }};
}

Scene switcherEmptyScene()
{
    return {.name = QStringLiteral("switcher-empty"),
            .onFixture = [](test::UIFixture& fixture, const QSize& size) -> std::vector<QWidget*> {
                // A go-live with nothing switched on fails at once, with its sentence.
                fixture.state().streamEngine().start({}, {});
                SwitcherSetups::show(fixture, size);
                return {&fixture.mainWindow()};
            }};
}

Scene switcherDiskFullScene()
{
    return {.name = QStringLiteral("switcher-disk-full"),
            .onFixture = [](test::UIFixture& fixture, const QSize& size) -> std::vector<QWidget*> {
                // Every look at the recording disk finds it full.
                fixture.environment().environment().diskProbe = [](const std::filesystem::path&) {
                    return RecordingPreflight::DiskState {true, true, kSceneFreeBytes};
                };
                if (!SwitcherSetups::colouredChannels(fixture, {SwitcherSetups::kGreen, SwitcherSetups::kBlue}))
                    std::fprintf(stderr, "palomir_screens: the switcher's inputs did not settle, shooting anyway\n");
                AppState& state = fixture.state();
                StreamingView& page = SwitcherSetups::show(fixture, size);
                // ISO takes run on the full disk; the programme take stopped for it (as its writer
                // says, which no disk here does), and "Record programme" then refuses.
                state.isoRecording().startRecording();
                state.capture().programmeStop.set(std::string("Programme recording stopped: ")
                                                  + RecordingStops::kDiskFullCause);
                test::runEventsUntil([&] { return state.preflight().diskFull() && state.isoRecording().isRecording(); },
                                     kSwitcherSceneSettle);
                page.recordPlace().findChild<ProgramRecordButton*>()->recordButton().click();
                test::runEventsUntil([&] { return page.programmeLine().isVisible(); }, kSwitcherSceneSettle);
                return {&fixture.mainWindow()};
            },
            .check = [](const QWidget& window, const QImage&) {
                const auto* notice = window.findChild<const RecordingStopNotice*>();
                const auto* page = window.findChild<const StreamingView*>();
                if (!notice || !notice->isVisible() || !page || !page->programmeLine().isVisible())
                    return QStringLiteral("the stop is not said under the top bar and in the header");
                return QString();
            }};
}

} // namespace palomir::screens
