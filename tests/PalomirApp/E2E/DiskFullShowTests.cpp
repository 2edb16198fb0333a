// A show whose recording disk fills: the application in process with its shell and the real main
// window, the capture-card simulator's two inputs recorded as ISO takes and the programme recorded,
// all to a small disk of the process's own (a tmpfs in a mount namespace, so it runs in a death
// test's child); the takes fill it and another program's file takes the rest. When the disk fills, the top bar, the notice under it and the Switcher page's
// header must say the programme recording stopped for the disk at once, the inputs it stalls must
// be said as the disk, "Record programme" must refuse for it, and the log must tell it once. Once
// space is cleared, Ctrl+R (Record all) begins a new ISO take; before, it refuses.
#include "Core/AppState.h"
#include "Core/ChannelSourcesControl.h"
#include "Core/IsoRecordingControl.h"
#include "Engines/Capture/RecorderEngine.h"
#include "Engines/Capture/RecordingPreflight.h"
#include "Engines/Program/ProgramCompositor.h"
#include "Engines/Program/ProgramRecorder.h"
#include "PalomirMediaCore.h"
#include "Support/FileUtil.h"
#include "System/DiskSpace.h"
#include "System/PalomirDiagnostics.h"
#include "System/PlatformPaths.h"
#include "TestSupport/App/MenuCommand.h"
#include "TestSupport/App/TestAppEnvironment.h"
#include "TestSupport/MainLoop.h"
#include "TestSupport/MediaCore/SimControl.h"
#include "TestSupport/NetTestSupport.h"
#include "TestSupport/SmallDisk.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Design/StatusPill.h"
#include "UI/Shell/ApplicationShell.h"
#include "UI/Shell/ContentView.h"
#include "UI/Shell/MainWindow.h"
#include "UI/Shell/PageHost.h"
#include "UI/Shell/RecordingStopNotice.h"
#include "UI/Shell/TopBar.h"
#include "UI/Streaming/ProgramRecordButton.h"
#include "UI/Streaming/StreamingView.h"

#include <QAction>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace palomir {
namespace {

using namespace std::chrono_literals;

constexpr auto kDiskShowSettle = 30s;
// What the window may take to say a change the state made: a turn or two of the event loop.
constexpr auto kDiskShowSaid = 1s;
// Room for a few seconds of the two ISO takes and the programme beyond what counts as full.
constexpr std::uint64_t kDiskShowBytes = DiskSpace::kFullBelow + (48 << 20);

// A step of the show that did not hold ends the child, saying which and why.
[[noreturn]] void diskShowFailed(const std::string& what)
{
    std::fprintf(stderr, "%s\n", what.c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

void diskShowWithin(std::chrono::milliseconds limit, const std::function<bool()>& holds, const std::string& what)
{
    if (!test::runEventsUntil(holds, limit))
        diskShowFailed(what);
}

std::string diskShowText(const QLabel& label)
{
    return label.isVisible() ? label.text().toStdString() : "(hidden)";
}

std::string files()
{
    std::string list;
    for (const auto& entry : std::filesystem::directory_iterator(PlatformPaths::movies()))
        list += " " + entry.path().filename().string() + "=" + std::to_string(entry.file_size());
    return list;
}

// The small disk's folder, mounted in the child: a folder of the parent's temporary folder, left
// empty (the mount goes with the child) and removed by the parent.
std::filesystem::path smallDiskFolder(pid_t parent)
{
    return std::filesystem::temp_directory_path() / ("palomir-disk-full-show-" + std::to_string(parent));
}

std::string channelsText(AppState& state)
{
    std::string channels;
    for (const auto& channel : state.capture().channels.get())
        channels += " [" + std::to_string(channel.id) + " health " + std::to_string(channel.health) + " written "
                    + std::to_string(channel.framesWritten) + " " + channel.detail + "]";
    return channels;
}

[[noreturn]] void showOnADiskThatFills(pid_t parent)
{
    // Before any thread starts: a thread keeps the mount namespace it began in, and a worker of the
    // blocking pool that opens a take there would write to the real disk.
    const std::filesystem::path disk = smallDiskFolder(parent);
    if (!test::SmallDisk::mount(disk, kDiskShowBytes))
        diskShowFailed("no small disk at " + disk.string());
    test::SimControl::reset();
    test::TestAppEnvironment environment(test::TestAppEnvironment::Clock::qt);
    PalomirDiagnostics::install();
    // The takes go to the small disk: it is this user's videos folder.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (!config || !FileUtil::ensureDirectory(config)
        || !FileUtil::atomicWrite(std::filesystem::path(config) / "user-dirs.dirs",
                                  "XDG_VIDEOS_DIR=\"" + disk.string() + "\"\n"))
        diskShowFailed("no user folders file");
    environment.settings().setInteger("channelCount", 2);
    test::SimControl::addCardInputs(2, {{"audio", false}});
    environment.deckLinkProbes().devices = &RecorderEngine::scanDevices;
    environment.deckLinkProbes().driver = &palomirmc_driver_present;

    ApplicationShell shell(environment.environment());
    MainWindow& window = shell.showMainWindow();
    window.resize(1280, 760);
    AppState& state = *shell.state();
    auto& content = *static_cast<ContentView*>(window.centralWidget());
    diskShowWithin(
        kDiskShowSettle, [&] { return state.capture().devices.get().size() == 2; }, "no capture inputs");
    if (state.capture().destination.get() != PlatformPaths::movies())
        diskShowFailed("the takes go to " + state.capture().destination.get().string());
    state.channelSourcesControl().setChannelSources({{0, VideoSource::deckLink(0)}, {1, VideoSource::deckLink(1)}});
    diskShowWithin(
        kDiskShowSettle, [&] { return state.capture().recorderState.get() == PALOMIR_RECORDER_READY; },
        "the inputs never became ready: " + state.capture().recorderMessage.get());
    state.compositor().program = ProgramCompositor::Source::channel(0);
    QAction* switcherPage = test::menuCommand(*window.menu(MainWindow::Menu::view), "Switcher");
    if (!switcherPage)
        diskShowFailed("no Switcher page command");
    switcherPage->trigger();
    diskShowWithin(
        kDiskShowSettle, [&] { return qobject_cast<StreamingView*>(content.pageHost().page()) != nullptr; },
        "the Switcher page never showed");
    auto& page = *qobject_cast<StreamingView*>(content.pageHost().page());
    auto& recordButton = *page.recordPlace().findChild<ProgramRecordButton*>();

    // ISO takes of both inputs, and the programme recorded from the header's button.
    state.isoRecording().startRecording();
    diskShowWithin(
        kDiskShowSettle, [&] { return state.isoRecording().isRecording(); }, "the ISO takes never started");
    recordButton.recordButton().click();
    diskShowWithin(
        kDiskShowSettle, [&] { return state.programRecorder().isRecording() && !state.programRecorder().isOpening(); },
        "the programme recording never started: " + state.programRecorder().error().value_or(""));

    // The ISO takes fill the disk within seconds (a busy machine encodes them slowly); the
    // programme's light pictures would take long to fill the last of it, which another program's file
    // takes meanwhile.
    diskShowWithin(
        60s,
        [&] {
            return std::ranges::any_of(state.capture().channels.get(), [](const auto& channel) {
                return channel.health == PALOMIR_HEALTH_WRITER_FAILED;
            });
        },
        "the ISO takes never filled the disk:" + channelsText(state) + files());
    {
        std::ofstream filler(PlatformPaths::movies() / "Another program's file", std::ios::binary);
        const std::vector<char> block(64 * 1024, 0);
        while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) {}
    }
    // The stop is said at once where the operator looks.
    if (!test::runEventsUntil([&] { return !state.programRecorder().isRecording(); }, 60s)) {
        diskShowFailed("the programme recording never stopped: "
                       + std::to_string(state.programRecorder().framesWritten()) + " pictures, "
                       + std::to_string(DiskSpace::available(PlatformPaths::movies()).value_or(-1)) + " bytes free;"
                       + channelsText(state) + files());
    }
    const std::string stopped = "Programme recording stopped: the disk is full";
    TopBar& bar = content.topBar();
    diskShowWithin(
        kDiskShowSaid,
        [&] {
            return bar.cameraPill().label() == "Programme recording stopped"
                && bar.cameraPill().state() == StatusPill::State::warn && content.recordingStopNotice().isVisible()
                && content.recordingStopNotice().caption().text().startsWith(QString::fromStdString(stopped + "."))
                && diskShowText(page.programmeLine()) == stopped;
        },
        "not said at once: top bar \"" + bar.cameraPill().label().toStdString() + "\", notice \""
            + diskShowText(content.recordingStopNotice().caption()) + "\", header \""
            + diskShowText(page.programmeLine()) + "\"; recorder: " + state.programRecorder().error().value_or(""));
    // The ISO takes are on the same full disk and are said so too.
    diskShowWithin(
        kDiskShowSaid,
        [&] {
            return content.recordingStopNotice().caption().text().contains(
                QStringLiteral("Recording stopped: the disk is full."));
        },
        "the ISO takes' stop not said: " + diskShowText(content.recordingStopNotice().caption()));

    // "Record programme" refuses for the disk, at once, without a take.
    if (!recordButton.recordButton().isVisible() || !recordButton.recordButton().isEnabled())
        diskShowFailed("\"Record programme\" is not offered after the stop");
    recordButton.recordButton().click();
    if (state.programRecorder().isRecording() || recordButton.stopButton().isVisible())
        diskShowFailed("\"Record programme\" started a take on the full disk");
    diskShowWithin(
        kDiskShowSaid,
        [&] { return diskShowText(page.programmeLine()) == "Could not record the programme: the disk is full"; },
        "the refusal not said: \"" + diskShowText(page.programmeLine()) + "\"");

    // Each input the disk stalls is said as the disk, in the page's incidents and in the log.
    diskShowWithin(
        kDiskShowSettle,
        [&] {
            for (const auto& incident : state.preflight().incidents())
                if (incident.id.starts_with("stall-") && !incident.advice.starts_with("The disk is full."))
                    return false;
            return test::logLinesContaining("input-stalled channel=1 cause=disk-full") == 1
                && test::logLinesContaining("input-stalled channel=2 cause=disk-full") == 1;
        },
        "the stalled inputs were not said as the disk");
    for (const auto& [line, count] :
         std::vector<std::pair<std::string, std::size_t>> {{"disk-full folder=", 1},
                                                           {"programme-recording-stopped cause=disk-full", 1},
                                                           {"programme-recording-refused cause=disk-full", 1},
                                                           {"input-stalled channel=", 2},
                                                           {"cause=source", 0}}) {
        const std::size_t found = test::logLinesContaining(line);
        if (found != count)
            diskShowFailed("\"" + line + "\" logged " + std::to_string(found) + " times, not " + std::to_string(count));
    }

    // Nothing of the ISO take writes any more: Ctrl+R offers a new take, but refuses it while the
    // disk is still full, the reason still in view.
    std::vector<std::string> failedFiles;
    for (const auto& channel : state.capture().channels.get())
        failedFiles.push_back(channel.filePath);
    if (!test::menuCommand(*window.menu(MainWindow::Menu::switcher), "Record All"))
        diskShowFailed("\"Record All\" is not offered once nothing of the take writes");
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window))
        diskShowFailed("the main window never became active");
    QTest::keyClick(&window, Qt::Key_R, Qt::ControlModifier);
    test::runEventsUntil([] { return false; }, kDiskShowSaid);
    const auto& kept = state.capture().channels.get();
    if (kept.size() != 2 || kept[0].filePath != failedFiles[0] || kept[1].filePath != failedFiles[1]
        || !state.isoRecording().takeHasStoppedWriting() || test::logLinesContaining("iso-recording-refused") != 1
        || !content.recordingStopNotice().caption().text().contains(
            QStringLiteral("Recording stopped: the disk is full.")))
        diskShowFailed("Ctrl+R on the still full disk did not refuse with the reason in view:" + channelsText(state)
                       + " notice \"" + diskShowText(content.recordingStopNotice().caption()) + "\"");

    // Space cleared: at once, before the next regular look at the disk, Ctrl+R from the page the
    // operator is on starts a new take of both inputs, and "Record programme" a programme take.
    if (!test::SmallDisk::resize(disk, kDiskShowBytes + (128 << 20)))
        diskShowFailed("the small disk could not be given more room");
    if (!state.preflight().diskFull())
        diskShowFailed("the disk counted as having room before the operator asked for a take");
    QTest::keyClick(&window, Qt::Key_R, Qt::ControlModifier);
    recordButton.recordButton().click();
    const bool newTake = test::runEventsUntil(
        [&] {
            const auto& channels = state.capture().channels.get();
            for (std::size_t i = 0; i < channels.size(); ++i) {
                const auto& channel = channels[i];
                if (!channel.recording || channel.health == PALOMIR_HEALTH_WRITER_FAILED
                    || channel.filePath == failedFiles.at(i) || state.isoRecording().channelFramesWritten(int(i)) == 0)
                    return false;
            }
            return channels.size() == 2;
        },
        kDiskShowSettle);
    if (!newTake)
        diskShowFailed("Ctrl+R did not start a new take once the disk had room:" + channelsText(state) + " recorder \""
                       + state.capture().recorderMessage.get() + "\"" + files());
    diskShowWithin(
        kDiskShowSaid, [&] { return state.programRecorder().isRecording() && recordButton.stopButton().isVisible(); },
        "\"Record programme\" did not start a take once the disk had room: "
            + state.programRecorder().error().value_or(""));
    std::_Exit(0);
}

TEST(DiskFullShowTest, ADiskThatFillsMidShowIsSaidAtOnceAndRefusesTheNextProgrammeTake)
{
    if (auto why = test::SmallDisk::unavailable())
        GTEST_SKIP() << *why;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const pid_t parent = ::getpid();
    EXPECT_EXIT(showOnADiskThatFills(parent), ::testing::ExitedWithCode(0), "");
    std::error_code ignored;
    std::filesystem::remove(smallDiskFolder(parent), ignored);
}

} // namespace
} // namespace palomir
