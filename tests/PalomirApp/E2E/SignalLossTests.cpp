// A show's camera stops sending, end to end through the real main window and the Multiview
// window: the capture-card simulator's input on programme and recording, beside a synthetic USB
// camera. The operator must see it stopped on every view of it within 2 s, and the mark must go
// once its pictures return.
#include "Core/AppState.h"
#include "Core/ChannelSourcesControl.h"
#include "Core/IsoRecordingControl.h"
#include "Core/SwitcherOperations.h"
#include "Engines/Capture/CameraCaptureHub.h"
#include "Engines/Capture/RecorderEngine.h"
#include "Engines/Capture/SyntheticCaptureBackend.h"
#include "Engines/Program/ProgramCompositor.h"
#include "Models/RecordingCodec.h"
#include "PalomirMediaCore.h"
#include "TestSupport/App/MenuCommand.h"
#include "TestSupport/App/TestAppEnvironment.h"
#include "TestSupport/MainLoop.h"
#include "TestSupport/MediaCore/SimControl.h"
#include "TestSupport/UI/SpokenDescription.h"
#include "UI/Design/Palette.h"
#include "UI/Multiview/MultiviewTile.h"
#include "UI/Multiview/MultiviewTileOverlay.h"
#include "UI/Recording/ChannelCard.h"
#include "UI/Recording/RecordingMultiview.h"
#include "UI/Recording/TileOverlay.h"
#include "UI/Shell/ApplicationShell.h"
#include "UI/Shell/MainWindow.h"
#include "UI/Switcher/MonitorPane.h"
#include "UI/Switcher/SourceButton.h"
#include "UI/Switcher/SwitcherView.h"

#include <QAction>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>

namespace palomir {
namespace {

using namespace std::chrono_literals;
using Source = ProgramCompositor::Source;

constexpr auto kSignalSettle = 30s;
// The mark must show within this of the last picture.
constexpr auto kMarkedWithin = 2s;

class SignalLossShowTest : public ::testing::Test {
protected:
    void SetUp() override { test::SimControl::reset(); }
    void TearDown() override { test::SimControl::reset(); }

    // The page's command of the View menu.
    static void showPage(MainWindow& window, const char* title)
    {
        QAction* page = test::menuCommand(*window.menu(MainWindow::Menu::view), title);
        ASSERT_NE(page, nullptr) << title;
        page->trigger();
    }
};

TEST_F(SignalLossShowTest, AnInputThatStopsIsMarkedOnEveryViewWithinTwoSecondsAndClearedWhenItReturns)
{
    const int input =
        test::SimControl::addDevice({{"topologicalID", 1}, {"subDeviceIndex", 0}, {"displayName", "Sim In 1"}});
    test::TestAppEnvironment environment(test::TestAppEnvironment::Clock::qt);
    environment.deckLinkProbes().devices = &RecorderEngine::scanDevices;
    environment.deckLinkProbes().driver = &palomirmc_driver_present;
    environment.settings().setInteger("channelCount", 2);
    // The lightest codec: the mark's time is measured while the take runs, on a loaded machine.
    environment.settings().setInteger("codec", static_cast<std::int64_t>(RecordingCodec::proRes422Proxy));
    environment.settings().setJSON("switcherChannels", nlohmann::json::array({0, 1}));
    SyntheticCaptureBackend::VideoDevice usb;
    usb.info = {"usb-1:Video", "Desk Cam", "Acme", "UVC 1", false};
    environment.capture().connect(usb);

    ApplicationShell shell(environment.environment());
    MainWindow& window = shell.showMainWindow();
    AppState& state = *shell.state();
    ASSERT_TRUE(test::runEventsUntil([&] { return state.capture().devices.get().size() == 1; }, kSignalSettle));
    state.channelSourcesControl().setChannelSources(
        {{0, VideoSource::deckLink(0)}, {1, VideoSource::camera("usb-1:Video")}});
    ASSERT_TRUE(test::runEventsUntil(
        [&] {
            return state.capture().recorderState.get() == PALOMIR_RECORDER_READY
                && state.cameraInputs().isRunning("usb-1:Video") && state.capture().noSignalChannels.get().empty();
        },
        kSignalSettle))
        << state.capture().recorderMessage.get();

    // Every input recording, the card's on programme, the Multiview window open.
    QAction* recordAll = test::menuCommand(*window.menu(MainWindow::Menu::switcher), "Record All");
    ASSERT_NE(recordAll, nullptr);
    recordAll->trigger();
    ASSERT_TRUE(test::runEventsUntil([&] { return state.isoRecording().channelFramesWritten(0) > 0; }, kSignalSettle));
    ASSERT_NO_FATAL_FAILURE(showPage(window, "Switcher"));
    state.switcherOperations().setPreview(Source::channel(0));
    QAction* cut = test::menuCommand(*window.menu(MainWindow::Menu::switcher), "Cut");
    ASSERT_NE(cut, nullptr);
    cut->trigger();
    ASSERT_EQ(state.compositor().program, Source::channel(0));
    QWidget* multiviewWindow = shell.openWindow("multiview");
    ASSERT_NE(multiviewWindow, nullptr);
    SwitcherView* switcher = nullptr;
    MultiviewTile* tile = nullptr;
    ASSERT_TRUE(test::runEventsUntil(
        [&] {
            switcher = window.findChild<SwitcherView*>();
            tile = nullptr;
            for (auto* candidate : multiviewWindow->findChildren<MultiviewTile*>())
                if (candidate->channel() == 0)
                    tile = candidate;
            return switcher && switcher->sourceButton(Source::channel(0)) && tile;
        },
        kSignalSettle));
    MonitorPane& programme = switcher->programmePane();
    SourceButton& button = *switcher->sourceButton(Source::channel(0));
    ASSERT_FALSE(programme.isNoSignal());

    // The card's input stops sending.
    test::SimControl::set(input, {{"signal", false}});
    const auto lost = std::chrono::steady_clock::now();
    ASSERT_TRUE(test::runEventsUntil(
        [&] { return programme.isNoSignal() && button.isNoSignal() && tile->overlay().isNoSignal(); }, kSignalSettle))
        << "programme " << programme.isNoSignal() << ", button " << button.isNoSignal() << ", multiview "
        << tile->overlay().isNoSignal();
    const auto took = std::chrono::steady_clock::now() - lost;
    EXPECT_LT(took, kMarkedWithin) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    for (QWidget* marked : std::initializer_list<QWidget*> {&programme, &button, tile})
        EXPECT_EQ(test::spokenDescription(*marked), "No signal") << marked->metaObject()->className();
    EXPECT_FALSE(switcher->previewPane().isNoSignal()) << "the USB camera in preview still sends";

    // Its recording tile says so too, with neither its tick nor a plain red "Rec".
    ASSERT_NO_FATAL_FAILURE(showPage(window, "Recording"));
    ChannelCard* card = nullptr;
    ASSERT_TRUE(test::runEventsUntil(
        [&] {
            auto* multiview = window.findChild<RecordingMultiview*>();
            card = multiview ? multiview->channelCard(0) : nullptr;
            return card && card->isRecording();
        },
        kSignalSettle));
    EXPECT_EQ(card->overlay().badgeText(), "No signal");
    EXPECT_EQ(card->overlay().recordingTagColour(), Palette::warn());
    EXPECT_NE(card->health().colour, Palette::ok());
    EXPECT_TRUE(test::saysFirst(*card, "No signal")) << test::spokenDescription(*card).toStdString();

    // Its pictures return: every mark goes.
    test::SimControl::set(input, {{"signal", true}});
    EXPECT_TRUE(test::runEventsUntil([&] { return !card->isNoSignal() && !tile->overlay().isNoSignal(); }, 5s));
    EXPECT_TRUE(card->overlay().badgeText().isEmpty());
    EXPECT_EQ(card->overlay().recordingTagColour(), Palette::live());
    // Back to the take's own health: locked, unless the writer fell behind at some point of the take
    // (a loaded machine), which the card goes on saying as an overrun.
    const auto takesOwnHealth = [&] {
        const auto& channels = state.recorder().channels();
        const bool overran = !channels.empty() && channels.front().framesDroppedByWriter > 0;
        return QString(overran ? "Writer overrun" : "Locked");
    };
    EXPECT_TRUE(test::runEventsUntil([&] { return card->health().help == takesOwnHealth(); }, 5s))
        << card->health().help.toStdString() << " where the take's own health is "
        << takesOwnHealth().toStdString();
    ASSERT_NO_FATAL_FAILURE(showPage(window, "Switcher"));
    ASSERT_TRUE(test::runEventsUntil([&] { return window.findChild<SwitcherView*>() != nullptr; }, kSignalSettle));
    switcher = window.findChild<SwitcherView*>();
    EXPECT_FALSE(switcher->programmePane().isNoSignal());
    EXPECT_FALSE(switcher->sourceButton(Source::channel(0))->isNoSignal());
    EXPECT_NE(test::spokenDescription(switcher->programmePane()), "No signal");

    state.isoRecording().stopRecording();
    EXPECT_TRUE(test::runEventsUntil([&] { return !state.isoRecording().isRecording(); }, kSignalSettle));
}

} // namespace
} // namespace palomir
