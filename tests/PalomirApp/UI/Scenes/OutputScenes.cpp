/*
 * Describes two shots of the programme output cards in the main window, one with the outputs at
 * rest and one with them running. Each scene's onFixture step sets up sound devices and capture
 * cards, brings the cards into view, changes the state through its own controls and then runs the
 * event loop until the result shows. A wait that runs out is reported on stderr and the shot goes
 * ahead. Both end by scrolling to the cards and returning the fixture's main window.
 */
#include "Scenes/OutputScenes.h"

#include "Core/AppState.h"
#include "Core/ProgrammeAudioControl.h"
#include "Core/ProgrammeOutputs.h"
#include "Core/RecordingFormats.h"
#include "Engines/Program/NDIOutputEngine.h"
#include "Engines/Program/ProgramAudio.h"
#include "Engines/Program/ProgramRecorder.h"
#include "Engines/Program/StreamEngine.h"
#include "Fixture/OutputSetups.h"
#include "TestSupport/MainLoop.h"
#include "UI/Shared/SavedPresetList.h"
#include "UI/Shell/MainWindow.h"
#include "UI/Streaming/NDIOutputCard.h"
#include "UI/Streaming/ProgramRecordingCard.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

namespace palomir::screens {

namespace {

using namespace std::chrono_literals;
using test::OutputSetups;

constexpr auto kOutputsSceneSettle = 20s;
constexpr int kOutputsSceneReceivers = 2;
// Two seconds of frames: the pill has counted up and the rate is a settled one.
constexpr std::uint64_t kOutputsSceneFrames = 50;
// A 720p programme: the shared machine that shoots the scenes keeps both outputs at full rate.
constexpr int kOutputsSceneWidth = 1280;
constexpr int kOutputsSceneHeight = 720;

// The waiting is over by the time this is called: settled is the outcome, and a false one is only
// printed.
void outputsSceneSettle(bool settled, const char* what)
{
    if (!settled)
        std::fprintf(stderr, "palomir_screens: %s did not settle, shooting anyway\n", what);
}

// Scrolls as the last step, after the waits, since cards that change height while settling would
// move the column. The window returned still belongs to the fixture.
std::vector<QWidget*> outputsSceneShot(test::UIFixture& fixture)
{
    OutputSetups::scrollToCards(fixture);
    return {&fixture.mainWindow()};
}

} // namespace

Scene outputsIdleScene()
{
    return {.name = QStringLiteral("outputs-idle"),
            .onFixture = [](test::UIFixture& fixture, const QSize& size) -> std::vector<QWidget*> {
                // No device is picked by hand in this scene. The wait further down is for the
                // state to take up the card's own sound by itself.
                OutputSetups::useSoundDevices(fixture, {OutputSetups::kStereo, OutputSetups::kCardSound});
                OutputSetups::useCaptureCards(fixture);
                outputsSceneSettle(OutputSetups::showOnCaptureCards(fixture, size), "the capture cards");
                AppState& state = fixture.state();
                RecordingFormats& formats = state.recordingFormats();
                // A preset is saved from the formats in force at that moment, so the values are
                // set before each save. The second set, H.264 at delivery quality, also stays in
                // force and is what the card shows in the shot.
                formats.setProgramCodec(RecordingCodec::hevc);
                formats.setProgramQuality(RecordingQuality::broadcast);
                formats.setProgramBitRateOverrideMbps(40);
                formats.saveCustomProgramRecordingPreset("Evening show");
                formats.setProgramCodec(RecordingCodec::h264);
                formats.setProgramQuality(RecordingQuality::delivery);
                // Without this the 40 Mbps set for the first preset would still be in force when
                // the second is saved.
                formats.setProgramBitRateOverrideMbps(std::nullopt);
                formats.saveCustomProgramRecordingPreset("Talks & panels");
                const ProgramRecordingCard& card = OutputSetups::recordingCard(fixture);
                // The state and the card are both asked: the device name shows that follow mode
                // has acted, the two rows that the card has caught up with the saved presets.
                outputsSceneSettle(test::runEventsUntil(
                                       [&] {
                                           return state.streaming().programAudioDeviceName.get()
                                               == OutputSetups::kCardSound.name
                                               && card.savedPresets().rows().size() == 2;
                                       },
                                       kOutputsSceneSettle),
                                   "follow mode and the saved presets");
                return outputsSceneShot(fixture);
            }};
}

Scene outputsRunningScene()
{
    return {.name = QStringLiteral("outputs-running"),
            .onFixture = [](test::UIFixture& fixture, const QSize& size) -> std::vector<QWidget*> {
                // A copy, so that turning the sound on does not touch the shared description of
                // the device.
                OutputSetups::SoundDevice stageBox = OutputSetups::kStageBox;
                stageBox.sounding = true;
                OutputSetups::useSoundDevices(fixture, {OutputSetups::kStereo, stageBox});
                OutputSetups::useCaptureCards(fixture);
                outputsSceneSettle(OutputSetups::showOnCaptureCards(fixture, size), "the capture cards");
                AppState& state = fixture.state();
                // Size, audio device and destination are set before the two start calls below, so
                // that neither output begins with other settings.
                state.streamEngine().settings.width = kOutputsSceneWidth;
                state.streamEngine().settings.height = kOutputsSceneHeight;
                state.programmeAudioControl().setProgramAudioDeviceName(stageBox.name);
                const auto folder = fixture.environment().home() / "Programme";
                // The folder is made before the recording starts, inside the fixture environment's
                // home, so the files stay with the fixture.
                std::filesystem::create_directories(folder);
                state.recordingFormats().setProgramDestination(folder);
                state.programmeOutputs().startProgramRecording();
                state.programmeOutputs().startNDIOutput();
                // Released with the window, before the state and the runtime's sender go.
                auto receivers = std::make_shared<std::vector<OutputSetups::Receiver>>();
                for (int i = 0; i < kOutputsSceneReceivers; ++i)
                    receivers->push_back(OutputSetups::receiver(fixture));
                // The handler's copy of the pointer is the one left when this function returns. It
                // keeps the receivers connected through the shot, until the window is destroyed.
                QObject::connect(&fixture.mainWindow(), &QObject::destroyed, [receivers] { receivers->clear(); });
                const NDIOutputEngine& ndi = state.ndiOutput();
                outputsSceneSettle(
                    test::runEventsUntil(
                        [&] {
                            // The four conditions must hold in the same look: enough frames
                            // written, both receivers connected, the rate text at exactly 25.0,
                            // and some raw channel above zero, which is why the device was made to
                            // sound. A receiver that drops out meanwhile makes the wait go on.
                            const auto& raw = state.programAudio().rawLevels();
                            return state.programRecorder().framesWritten() >= kOutputsSceneFrames
                                && ndi.connections() == kOutputsSceneReceivers
                                && NDIOutputCard::rateText(ndi.sentRate()) == "25.0 fps out"
                                && std::any_of(raw.begin(), raw.end(), [](float level) { return level > 0; });
                        },
                        kOutputsSceneSettle),
                    "the outputs");
                // Printed after a miss as well, so the log shows which figure fell short.
                std::fprintf(stderr, "palomir_screens: %llu frames recorded, %d receivers, %s\n",
                             static_cast<unsigned long long>(state.programRecorder().framesWritten()),
                             ndi.connections(), qPrintable(NDIOutputCard::rateText(ndi.sentRate())));
                return outputsSceneShot(fixture);
            }};
}

} // namespace palomir::screens
