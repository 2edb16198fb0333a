// The main thread keeps the programme's pace through a show while another program floods the disk:
// the application in process with its shell, the capture-card simulator's two inputs, each matched
// to a sound device of its own, and the programme recorded. Meanwhile a 1 GiB clip is loaded into a
// slot, the lens automation is toggled while the AW panel listener's connection back to a panel that
// does not answer is still being made, follow-mode cuts change the sound device, a large still goes to
// preview, and settings, the camera, destination and schedule lists, a stream key (to a keyring that
// asks to be unlocked meanwhile) and diagnostics lines are saved again and again. A 10 ms heartbeat on the main thread must never wait 50 ms, the programme file
// must hold every frame period, and every setting and list saved must be in its file after quit.
#include "Core/AppDelegate.h"
#include "Core/AppState.h"
#include "Core/CameraDriving.h"
#include "Core/ChannelSourcesControl.h"
#include "Core/ProgrammeAudioControl.h"
#include "Core/ProgrammeOutputs.h"
#include "Core/CameraListUpkeep.h"
#include "Core/StreamingControl.h"
#include "Core/SwitcherOperations.h"
#include "Core/TerminationSignals.h"
#include "Engines/Capture/RecorderEngine.h"
#include "Engines/Program/ProgramAudio.h"
#include "Engines/Program/ProgramCompositor.h"
#include "Engines/Capture/RecordingScheduler.h"
#include "Engines/Program/ProgramRecorder.h"
#include "Models/RecordingScheduleStore.h"
#include "Models/StreamDestinationStore.h"
#include "PalomirMediaCore.h"
#include "System/PalomirDiagnostics.h"
#include "System/StreamKeys.h"
#include "TestSupport/App/MainThreadStallMonitor.h"
#include "TestSupport/App/MenuCommand.h"
#include "TestSupport/App/TestAppEnvironment.h"
#include "TestSupport/DiskFlood.h"
#include "TestSupport/Ffprobe.h"
#include "TestSupport/MainLoop.h"
#include "TestSupport/MediaCore/SimControl.h"
#include "TestSupport/ModelFiles.h"
#include "TestSupport/NetTestSupport.h"
#include "TestSupport/ShellCommand.h"
#include "TestSupport/StandardErrorCapture.h"
#include "UI/Shell/ApplicationShell.h"
#include "UI/Shell/MainWindow.h"

#include <QAction>
#include <QApplication>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace palomir {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Source = ProgramCompositor::Source;

constexpr auto kSettleLimit = 30s;
constexpr auto kLongestGap = 50ms;
// Gibibytes the flood rewrites in turn: more than the kernel lets stay dirty on a small machine.
constexpr int kFloodGiB = 4;
constexpr std::uintmax_t kClipBytes = 1ULL << 30;
constexpr int kSaves = 40;
constexpr int kSavesPerCut = 5;
constexpr auto kBetweenSaves = 100ms;
// Each saved setting and its value: the one key rewritten at every save must end with the last.
constexpr const char* kSavedKeyPrefix = "stallCheck";
constexpr const char* kRewrittenKey = "stallCheckLast";
constexpr const char* kStreamKeyPrefix = "stallStreamKey";

// A still that takes a tenth of a second or more to decode: 4K of noise in a PNG.
fs::path bigStill(const fs::path& folder)
{
    const fs::path still = folder / "Big still.png";
    const auto made = test::runShell("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
                                     "'nullsrc=size=3840x2160,geq=random(1)*255:128:128' -frames:v 1 '"
                                     + still.string() + "'");
    if (made.status != 0) {
        ADD_FAILURE() << made.output;
        return {};
    }
    return still;
}

// Runs the event loop for `length`, the heartbeat with it.
void holdFor(std::chrono::milliseconds length)
{
    const auto until = std::chrono::steady_clock::now() + length;
    test::runEventsUntil([&] { return std::chrono::steady_clock::now() >= until; }, length + 1s);
}

// A short real clip grown to `bytes` with a hole at its end: the slot's copy moves every byte.
fs::path bigClip(const fs::path& folder, std::uintmax_t bytes)
{
    const fs::path clip = folder / "Big clip.mov";
    const auto made = test::runShell("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
                                     "testsrc2=size=320x180:rate=25 -t 2 -c:v libx264 -preset ultrafast "
                                     "-movflags +faststart '" + clip.string() + "'");
    if (made.status != 0) {
        ADD_FAILURE() << made.output;
        return {};
    }
    // Written out rather than left as a hole: a hole reads back as pages the kernel zeroes on the
    // reader's processor, which no clip on a disk costs.
    std::ofstream tail(clip, std::ios::binary | std::ios::app);
    const std::vector<char> block(4 << 20, 0);
    for (auto size = fs::file_size(clip); tail && size < bytes; size += block.size())
        tail.write(block.data(), std::streamsize(std::min<std::uintmax_t>(block.size(), bytes - size)));
    tail.close();
    if (!tail) {
        ADD_FAILURE() << "could not write " << clip;
        return {};
    }
    return clip;
}

// Asks the AW panel listener on `panelPort` to send its notifications to `notifyPort`; gives the
// listener's answer.
std::future<std::string> registerNotifications(std::uint16_t panelPort, std::uint16_t notifyPort)
{
    return std::async(std::launch::async, [panelPort, notifyPort] {
        const auto panel = test::connectTCP(panelPort);
        test::sendAll(panel.get(), "GET /cgi-bin/event?connect=start&my_port=" + std::to_string(notifyPort)
                                       + " HTTP/1.1\r\n\r\n");
        return test::receive(panel.get(), 1 << 12, 20s);
    });
}

// Where the movie's pictures lie more than one frame period apart (the period: the commonest step).
std::vector<std::string> timeStampGaps(const fs::path& movie)
{
    std::vector<std::int64_t> stamps;
    for (const auto& packet : test::Ffprobe::packets(movie, "video"))
        if (packet.contains("pts"))
            stamps.push_back(packet["pts"].get<std::int64_t>());
    if (stamps.size() < 2)
        return {"only " + std::to_string(stamps.size()) + " pictures"};
    std::sort(stamps.begin(), stamps.end());
    std::map<std::int64_t, int> steps;
    for (std::size_t i = 1; i < stamps.size(); ++i)
        ++steps[stamps[i] - stamps[i - 1]];
    const std::int64_t period =
        std::max_element(steps.begin(), steps.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
    std::vector<std::string> gaps;
    for (std::size_t i = 1; i < stamps.size(); ++i)
        if (stamps[i] - stamps[i - 1] != period)
            gaps.push_back(std::to_string(stamps[i - 1]) + " to " + std::to_string(stamps[i]) + " (one period "
                           + std::to_string(period) + ")");
    return gaps;
}

class MainThreadStallTest : public ::testing::Test {
protected:
    void SetUp() override { test::SimControl::reset(); }
    void TearDown() override { test::SimControl::reset(); }
};

TEST_F(MainThreadStallTest, TheMainThreadNeverWaitsWhileAnotherProgramFloodsTheDisk)
{
    test::StandardErrorCapture standardError;
    test::TestAppEnvironment environment(test::TestAppEnvironment::Clock::qt);
    PalomirDiagnostics::install();
    SettingsStore& settings = environment.settings();
    settings.setInteger("channelCount", 2);
    settings.setJSON("switcherChannels", nlohmann::json::array({0, 1}));
    settings.setBool("panelEnabled", true);
    const std::uint16_t panelPort = test::closedPort();
    settings.setInteger("panelPort", panelPort);
    settings.setBool(ProgrammeAudioControl::kFollowSettingsKey, true);
    test::SimControl::addCardInputs(2, {{"audio", false}});
    environment.deckLinkProbes().devices = &RecorderEngine::scanDevices;
    environment.deckLinkProbes().driver = &palomirmc_driver_present;
    // Each input's sound device, named as the input.
    environment.audioInput().devices = {{1, "Sim In 1", 2}, {2, "Sim In 2", 2}};
    const fs::path clip = bigClip(environment.home(), kClipBytes);
    ASSERT_FALSE(clip.empty());
    const fs::path still = bigStill(environment.home());
    ASSERT_FALSE(still.empty());
    // A panel's notification port that accepts nothing: its one queued connection fills it, so the
    // listener's connect waits out its time-out.
    const auto unanswering = test::listeningTCP(0);
    const std::uint16_t notifyPort = test::localPort(unanswering.get());
    const auto queued = test::connectTCP(notifyPort);
    ASSERT_TRUE(queued);

    ApplicationShell shell(environment.environment());
    MainWindow& window = shell.showMainWindow();
    AppState& state = *shell.state();
    AppDelegate delegate(environment.environment().scheduler);
    TerminationSignals terminationSignals;
    shell.attachDelegate(delegate, terminationSignals);

    ASSERT_TRUE(test::runEventsUntil([&] { return state.capture().devices.get().size() == 2; }, kSettleLimit));
    state.channelSourcesControl().setChannelSources({{0, VideoSource::deckLink(0)}, {1, VideoSource::deckLink(1)}});
    ASSERT_TRUE(test::runEventsUntil(
        [&] {
            return state.capture().recorderState.get() == PALOMIR_RECORDER_READY
                   && state.surfaces().panelStatus.get().listening;
        },
        kSettleLimit))
        << state.capture().recorderMessage.get() << "\n"
        << standardError.text();
    QAction* cut = test::menuCommand(*window.menu(MainWindow::Menu::switcher), "Cut");
    ASSERT_NE(cut, nullptr);
    const auto cutTo = [&](int channel) {
        state.switcherOperations().setPreview(Source::channel(channel));
        cut->trigger();
    };
    cutTo(0);
    ASSERT_TRUE(test::runEventsUntil([&] { return state.programAudio().currentDeviceID() == 1; }, kSettleLimit));
    state.programmeOutputs().startProgramRecording();
    ASSERT_TRUE(state.programRecorder().isRecording()) << state.programRecorder().error().value_or("");

    // The flood fills the page cache before the steps begin, and runs through them.
    test::DiskFlood flood(environment.home(), kFloodGiB);
    ASSERT_TRUE(flood.running());
    holdFor(2s);

    test::MainThreadStallMonitor monitor;
    monitor.setStep("the show under the flood");
    holdFor(1s);

    monitor.setStep("the clip loaded into a slot");
    state.switcherOperations().setSlideRole(MediaSlot::Role::video, 1);
    state.switcherOperations().setSlide(clip, 1);
    monitor.setStep("the still loaded into a slot");
    state.switcherOperations().setSlide(still, 2);
    ASSERT_TRUE(test::runEventsUntil([&] { return !state.switcher().loadingSlots.get().contains(2); }, kSettleLimit));
    monitor.setStep("the still on preview");
    state.switcherOperations().setPreview(Source::slot(2));
    holdFor(1s);

    monitor.setStep("the notification registration");
    auto registration = registerNotifications(panelPort, notifyPort);
    // Well into the listener's connect, which ends only with its time-out; the answer does not wait for it.
    holdFor(500ms);
    EXPECT_EQ(registration.wait_for(0s), std::future_status::ready) << "the registration waited for the connect";
    monitor.setStep("the lens automation toggled");
    state.cameraDriving().setAutoFocus(false);
    state.cameraDriving().setAutoIris(false);

    const int opensBefore = environment.audioInput().opens;
    const UUID destinationID = UUID::random();
    const UUID scheduleID = UUID::random();
    int channel = 0;
    // The keyring asks to be unlocked through the saves: every stream key waits for it.
    environment.secrets().holdSaves();
    int keysTaken = 0;
    for (int save = 1; save <= kSaves; ++save) {
        monitor.setStep("setting " + std::to_string(save) + " saved");
        settings.setInteger(kSavedKeyPrefix + std::to_string(save), save);
        settings.setInteger(kRewrittenKey, save);
        monitor.setStep("lists " + std::to_string(save) + " saved");
        state.streamingControl().setDestinations({StreamDestination(destinationID, "Stall " + std::to_string(save),
                                                                    "rtmp://127.0.0.1:1/live", false)});
        RecordingSchedule schedule;
        schedule.id = scheduleID;
        schedule.name = "Stall " + std::to_string(save);
        schedule.isEnabled = false;
        state.recordingScheduler().setSchedules({schedule});
        state.cameraListUpkeep().persist();
        monitor.setStep("stream key " + std::to_string(save) + " saved");
        state.streamingControl().replaceKey(destinationID, kStreamKeyPrefix + std::to_string(save),
                                            [&keysTaken](const std::optional<std::string>& refusal) {
                                                keysTaken += refusal ? 0 : 1;
                                            });
        PalomirDiagnostics::note("stall-check save=" + std::to_string(save));
        if (save % kSavesPerCut == 0) {
            channel = 1 - channel;
            monitor.setStep("the cut to channel " + std::to_string(channel));
            cutTo(channel);
        }
        monitor.setStep("between saves");
        holdFor(kBetweenSaves);
    }
    monitor.setStep("the loads ending");
    environment.secrets().releaseSaves();
    ASSERT_TRUE(test::runEventsUntil(
        [&] {
            return state.switcher().loadingSlots.get().empty()
                   && registration.wait_for(0s) == std::future_status::ready && keysTaken == kSaves;
        },
        kSettleLimit))
        << keysTaken << " stream keys taken";
    const auto deviceOfChannel = std::uint32_t(channel + 1);
    EXPECT_TRUE(test::runEventsUntil([&] { return state.programAudio().currentDeviceID() == deviceOfChannel; },
                                     kSettleLimit))
        << "the last cut's device never opened";
    holdFor(500ms);
    const auto longest = monitor.longest();
    std::cout << "[ stall ] longest main-thread gap " << longest.text() << " over " << monitor.beats()
              << " beats, beside a " << kFloodGiB << " GiB dd flood\n";
    EXPECT_LT(longest.length, kLongestGap) << longest.text();
    EXPECT_TRUE(registration.get().starts_with("HTTP/1.1 204 No Content"));
    EXPECT_TRUE(state.switcher().mediaSlots.get()[0].fileName.has_value()) << "the clip never reached its slot";
    EXPECT_EQ(environment.audioInput().opens - opensBefore, kSaves / kSavesPerCut) << "one device opened per cut";

    state.programRecorder().stop();
    std::raise(SIGTERM);
    QApplication::exec();

    const nlohmann::json written = nlohmann::json::parse(test::readText(settings.file()), nullptr, false);
    ASSERT_TRUE(written.is_object()) << settings.file();
    for (int save = 1; save <= kSaves; ++save)
        EXPECT_EQ(written.value(kSavedKeyPrefix + std::to_string(save), 0), save) << "setting " << save;
    EXPECT_EQ(written.value(kRewrittenKey, 0), kSaves);
    const std::string last = "Stall " + std::to_string(kSaves);
    const auto destinations = state.destinationStore().load();
    ASSERT_EQ(destinations.size(), 1u);
    EXPECT_EQ(destinations[0].name, last);
    const auto schedules = RecordingScheduleStore::resolved().load();
    ASSERT_EQ(schedules.size(), 1u);
    EXPECT_EQ(schedules[0].name, last);
    EXPECT_EQ(test::logLinesContaining("stall-check save="), std::size_t(kSaves));
    EXPECT_EQ(StreamKeys::key(destinationID), kStreamKeyPrefix + std::to_string(kSaves));

    fs::path programme;
    for (const auto& entry : fs::directory_iterator(state.capture().destination.get()))
        if (entry.path().filename().string().starts_with("Programme"))
            programme = entry.path();
    ASSERT_FALSE(programme.empty());
    const auto gaps = timeStampGaps(programme);
    std::string gapList;
    for (const auto& gap : gaps)
        gapList += gap + "; ";
    EXPECT_TRUE(gaps.empty()) << "the programme recording skips from " << gapList;
}

} // namespace
} // namespace palomir
