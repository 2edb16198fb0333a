// A network camera that drops mid-show, through the real main window and the Multiview window: the
// GStreamer RTSP camera on the programme and recording on its own, its server gone for ten seconds
// and back on the same port. The operator is told at once on every view of it, the camera comes
// back by itself, and its file is whole.
#include "Core/AppState.h"
#include "Core/ChannelSourcesControl.h"
#include "Core/ChannelStatus.h"
#include "Core/IsoRecordingControl.h"
#include "Core/ProgrammeOutputs.h"
#include "Core/SwitcherOperations.h"
#include "Engines/Capture/NetworkCaptureHub.h"
#include "Engines/Capture/RecordingPreflight.h"
#include "Engines/Program/ProgramCompositor.h"
#include "Engines/Program/ProgramRecorder.h"
#include "System/PalomirDiagnostics.h"
#include "TestSupport/App/MenuCommand.h"
#include "TestSupport/App/TestAppEnvironment.h"
#include "TestSupport/Ffprobe.h"
#include "TestSupport/GStreamerCamera.h"
#include "TestSupport/MainLoop.h"
#include "TestSupport/ModelFiles.h"
#include "TestSupport/TextCount.h"
#include "TestSupport/UI/SpokenDescription.h"
#include "UI/Multiview/MultiviewTile.h"
#include "UI/Multiview/MultiviewTileOverlay.h"
#include "UI/Recording/TileOverlay.h"
#include "UI/Recording/UnlockedChannelCard.h"
#include "UI/Shell/ApplicationShell.h"
#include "UI/Shell/MainWindow.h"
#include "UI/Switcher/MonitorPane.h"
#include "UI/Switcher/SourceButton.h"
#include "UI/Switcher/SwitcherView.h"

#include <QAction>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <iostream>

namespace palomir {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using DropClock = std::chrono::steady_clock;

constexpr auto kDropSettleLimit = 30s;
constexpr auto kAway = 10s;
// The operator hears of the loss by the recording checks' next pass, and pictures are back this
// soon after the camera is.
constexpr auto kToldWithin = RecordingPreflight::kRefreshInterval + 2s;
constexpr auto kBackWithin = 5s;

double dropSecondsSince(DropClock::time_point from)
{
    return std::chrono::duration<double>(DropClock::now() - from).count();
}

// The page's command of the View menu.
void showPage(MainWindow& window, const char* title)
{
    QAction* page = test::menuCommand(*window.menu(MainWindow::Menu::view), title);
    ASSERT_NE(page, nullptr) << title;
    page->trigger();
}

// What the switcher's programme monitor and the camera's source button, and its Multiview tile,
// mark its picture with, as drawn and as told to a screen reader ("" for nothing).
struct DropMarks {
    QString programme, button, tile;
    bool operator==(const DropMarks&) const = default;
};

std::ostream& operator<<(std::ostream& out, const DropMarks& marks)
{
    return out << "programme \"" << marks.programme.toStdString() << "\", button \"" << marks.button.toStdString()
               << "\", multiview \"" << marks.tile.toStdString() << "\"";
}

// Each view's mark when drawn and told alike, else what differs.
DropMarks dropMarks(MainWindow& window, QWidget& multiview)
{
    auto* switcher = window.findChild<SwitcherView*>();
    SourceButton* button = switcher ? switcher->sourceButton(ProgramCompositor::Source::channel(0)) : nullptr;
    MultiviewTile* tile = nullptr;
    for (auto* candidate : multiview.findChildren<MultiviewTile*>())
        if (candidate->channel() == 0)
            tile = candidate;
    const auto told = [](QWidget* widget, const QString& drawn, const QRect& where) {
        if (!widget)
            return QStringLiteral("(not shown)");
        // Without a mark a screen reader may say the widget's tooltip, but never a mark.
        const QString spoken = test::spokenDescription(*widget);
        const bool alike = drawn.isEmpty() ? spoken != QString::fromUtf8(NetworkCaptureHub::kReconnecting)
                && spoken != QString::fromUtf8(ChannelStatus::kNoSignal)
                                           : spoken == drawn;
        if (!alike || drawn.isEmpty() != where.isEmpty())
            return drawn + QStringLiteral(" (told \"") + spoken + QStringLiteral("\")");
        return drawn;
    };
    MonitorPane* programme = switcher ? &switcher->programmePane() : nullptr;
    return {told(programme, programme ? programme->mark() : QString(), programme ? programme->markRect() : QRect()),
            told(button, button ? button->mark() : QString(), button ? button->markRect() : QRect()),
            told(tile, tile ? tile->overlay().mark() : QString(), tile ? tile->overlay().markRect() : QRect())};
}

TEST(CameraDropShowTest, ACameraGoneForTenSecondsComesBackByItselfAndItsFileIsWhole)
{
    test::GStreamerCamera camera;
    PALOMIR_REQUIRE_GSTREAMER_CAMERA(camera);
    test::TestAppEnvironment environment(test::TestAppEnvironment::Clock::qt);
    PalomirDiagnostics::install();
    environment.settings().setInteger("channelCount", 1);
    environment.settings().setJSON("switcherChannels", nlohmann::json::array({0}));
    const std::string address = camera.openURL("/h264aac");

    ApplicationShell shell(environment.environment());
    MainWindow& window = shell.showMainWindow();
    AppState& state = *shell.state();
    state.channelSourcesControl().setChannelSources({{0, VideoSource::rtsp(address)}});
    ASSERT_TRUE(test::runEventsUntil([&] { return state.networkInputs().isRunning(0); }, kDropSettleLimit));
    QWidget* multiview = shell.openWindow("multiview");
    ASSERT_NE(multiview, nullptr);

    // On the programme, recorded on its own and in the programme file.
    using Source = ProgramCompositor::Source;
    state.switcherOperations().setPreview(Source::channel(0));
    QAction* cut = test::menuCommand(*window.menu(MainWindow::Menu::switcher), "Cut");
    ASSERT_NE(cut, nullptr);
    cut->trigger();
    ASSERT_EQ(state.compositor().program, Source::channel(0));
    state.programmeOutputs().startProgramRecording();
    ASSERT_TRUE(state.programRecorder().isRecording());
    QAction* recordAll = test::menuCommand(*window.menu(MainWindow::Menu::switcher), "Record All");
    ASSERT_NE(recordAll, nullptr);
    recordAll->trigger();
    ASSERT_TRUE(
        test::runEventsUntil([&] { return state.isoRecording().channelFramesWritten(0) > 50; }, kDropSettleLimit));

    // The Recording page shows the camera's tile.
    ASSERT_NO_FATAL_FAILURE(showPage(window, "Recording"));
    const auto tile = [&]() -> UnlockedChannelCard* {
        for (auto* card : window.findChildren<UnlockedChannelCard*>())
            if (card->channel() == 0 && card->isVisible())
                return card;
        return nullptr;
    };
    ASSERT_TRUE(test::runEventsUntil([&] { return tile() != nullptr; }, kDropSettleLimit));

    camera.stop();
    const auto lost = DropClock::now();
    const QString reconnecting = QString::fromUtf8(NetworkCaptureHub::kReconnecting);
    ASSERT_TRUE(test::runEventsUntil([&] { return tile()->faultText() == reconnecting; }, kDropSettleLimit))
        << tile()->faultText().toStdString();
    std::cout << "[ e2e ] \"Reconnecting…\" on the tile " << dropSecondsSince(lost) << " s after the loss\n";
    EXPECT_EQ(state.channelStatus().channelFault(0), NetworkCaptureHub::kReconnecting);
    const auto stalled = [&] {
        for (const auto& incident : state.preflight().incidents())
            if (incident.id == "stall-0")
                return true;
        return false;
    };
    ASSERT_TRUE(test::runEventsUntil(stalled, kDropSettleLimit));
    const double told = dropSecondsSince(lost);
    std::cout << "[ e2e ] \"has stopped writing\" " << told << " s after the loss\n";
    EXPECT_LT(told, std::chrono::duration<double>(kToldWithin).count());

    // The switcher and the Multiview window say it too, not "No signal": the pictures have stopped,
    // but the camera is being brought back.
    ASSERT_NO_FATAL_FAILURE(showPage(window, "Switcher"));
    const DropMarks reconnectingEverywhere {reconnecting, reconnecting, reconnecting};
    EXPECT_TRUE(test::runEventsUntil(
        [&] {
            return state.channelStatus().channelHasNoSignal(0)
                && dropMarks(window, *multiview) == reconnectingEverywhere;
        },
        kDropSettleLimit))
        << dropMarks(window, *multiview) << ", pictures stopped: " << state.channelStatus().channelHasNoSignal(0);

    test::runEventsUntil([&] { return DropClock::now() - lost >= kAway; }, kAway + 1s);
    EXPECT_EQ(dropMarks(window, *multiview), reconnectingEverywhere) << "still trying while the camera is away";
    ASSERT_NO_FATAL_FAILURE(showPage(window, "Recording"));
    ASSERT_TRUE(test::runEventsUntil([&] { return tile() != nullptr; }, kDropSettleLimit));
    EXPECT_EQ(tile()->faultText(), reconnecting) << "still trying while the camera is away";
    // Its picture says the same as its fault, not "No signal".
    EXPECT_EQ(tile()->overlay().badgeText().toStdString(), NetworkCaptureHub::kReconnecting);
    EXPECT_TRUE(test::saysFirst(*tile(), QString::fromUtf8(NetworkCaptureHub::kReconnecting)))
        << test::spokenDescription(*tile()).toStdString();
    EXPECT_TRUE(state.isoRecording().channelIsRecording(0)) << "the take goes on across the gap";

    const auto shownBefore = state.networkInputs().channels().at(0)->box().count();
    const auto writtenBefore = state.isoRecording().channelFramesWritten(0);
    ASSERT_TRUE(camera.restart()) << camera.failure();
    const auto back = DropClock::now();
    ASSERT_TRUE(test::runEventsUntil(
        [&] { return state.networkInputs().channels().at(0)->box().count() > shownBefore; }, kDropSettleLimit));
    const double again = dropSecondsSince(back);
    std::cout << "[ e2e ] pictures again " << again << " s after the camera's return\n";
    EXPECT_LT(again, std::chrono::duration<double>(kBackWithin).count());
    ASSERT_TRUE(test::runEventsUntil(
        [&] { return tile()->faultText().isEmpty() && tile()->overlay().badgeText().isEmpty(); }, kDropSettleLimit))
        << tile()->faultText().toStdString() << " / " << tile()->overlay().badgeText().toStdString();
    // Its pictures moving again, no view marks them.
    ASSERT_NO_FATAL_FAILURE(showPage(window, "Switcher"));
    EXPECT_TRUE(test::runEventsUntil([&] { return dropMarks(window, *multiview) == DropMarks {}; }, kDropSettleLimit))
        << dropMarks(window, *multiview);
    ASSERT_NO_FATAL_FAILURE(showPage(window, "Recording"));
    ASSERT_TRUE(test::runEventsUntil([&] { return tile() != nullptr; }, kDropSettleLimit));
    ASSERT_TRUE(test::runEventsUntil([&] { return !stalled(); }, kDropSettleLimit));
    ASSERT_TRUE(test::runEventsUntil([&] { return state.isoRecording().channelFramesWritten(0) > writtenBefore + 50; },
                                     kDropSettleLimit));

    // The take and the programme recording end; every file is whole to its end.
    const fs::path takes = state.capture().destination.get();
    recordAll->trigger();
    state.programRecorder().shutDown();
    ASSERT_TRUE(test::runEventsUntil(
        [&] { return !state.isoRecording().isRecording() && !state.networkInputs().isFinishing(); }, kDropSettleLimit));
    ASSERT_TRUE(state.networkInputs().channels().at(0)->writer().waitUntilFinished(10s));
    std::vector<fs::path> channelFiles, programmeFiles;
    for (const auto& entry : fs::directory_iterator(takes)) {
        if (entry.path().extension() != ".mov")
            continue;
        (entry.path().filename().string().starts_with("Programme") ? programmeFiles : channelFiles)
            .push_back(entry.path());
    }
    ASSERT_EQ(channelFiles.size(), 1u) << "one file across the gap";
    const fs::path file = channelFiles.front();
    EXPECT_TRUE(test::Ffprobe::decodesAtItsOwnTimes(file));
    const auto report = test::Ffprobe::read(file);
    const auto duration = [](const nlohmann::json& stream) { return std::stod(stream.value("duration", "-1")); };
    const double video = duration(test::Ffprobe::stream(report, "video"));
    EXPECT_GT(video, std::chrono::duration<double>(kAway).count() + 4.0);
    EXPECT_NEAR(duration(test::Ffprobe::stream(report, "audio")), video, 0.5) << "the sound stays with its pictures";
    for (const auto& programme : programmeFiles)
        EXPECT_TRUE(test::Ffprobe::decodes(programme)) << programme;

    // The log tells the loss and the return once each, with the gap in the file; never a password.
    PalomirDiagnostics::flush();
    const std::string log = test::readText(PalomirDiagnostics::logFile());
    const auto count = [&log](const std::string& text) { return test::occurrences(log, text); };
    EXPECT_EQ(count("camera-lost channel=1 address=" + address + " recording=yes"), 1u) << log;
    EXPECT_EQ(count("camera-back channel=1"), 1u) << log;
    EXPECT_EQ(count("recording-gap="), 1u) << log;
    EXPECT_NE(log.find(file.filename().string()), std::string::npos) << log;
    EXPECT_EQ(count("input-stalled channel=1 cause=camera-lost"), 1u) << log;
    EXPECT_EQ(count("input-writing channel=1"), 1u) << log;
}

} // namespace
} // namespace palomir
