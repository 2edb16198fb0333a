// One show, end to end: the whole application in process on the offscreen platform, its real
// shell windows and menus, against real peers on loopback: the capture-card simulator, a
// synthetic USB device with a tone, the GStreamer RTSP camera behind Basic sign-in, fake AW and
// VISCA cameras on their default ports (on loopback addresses no other suite uses), nginx and
// node-media-server as the live destinations, and the session's own keyring. The take, the
// programme recording and the stream are started from the menu and the state and never stopped
// by the test: SIGTERM must finish them.
#include "Camera/CameraCredentials.h"
#include "Camera/CameraStore.h"
#include "Camera/PanasonicAWTransport.h"
#include "Core/AppDelegate.h"
#include "Core/AppState.h"
#include "Core/AtemPanelGlue.h"
#include "Core/ChannelSourcesControl.h"
#include "Core/ControllerActions.h"
#include "Core/IsoRecordingControl.h"
#include "Core/OrderlyShutDown.h"
#include "Core/ProgrammeOutputs.h"
#include "Core/StreamingControl.h"
#include "Core/TerminationSignals.h"
#include "Engines/Capture/CameraCaptureHub.h"
#include "Engines/Capture/NetworkCaptureHub.h"
#include "Engines/Capture/RecorderEngine.h"
#include "Engines/Program/ProgramAudio.h"
#include "Engines/Program/ProgramCompositor.h"
#include "Engines/Program/ProgramRecorder.h"
#include "Engines/Program/StreamEngine.h"
#include "Models/StreamDestinationStore.h"
#include "PalomirMediaCore.h"
#include "Panels/StreamDeck/StreamDeckBridge.h"
#include "Panels/VISCA/ViscaPanelListener.h"
#include "System/PalomirDiagnostics.h"
#include "System/PlatformPaths.h"
#include "System/StreamKeys.h"
#include "TestSupport/App/AtemClientPanel.h"
#include "TestSupport/App/MenuCommand.h"
#include "TestSupport/App/ShutDownSteps.h"
#include "TestSupport/App/StreamDeckReplies.h"
#include "TestSupport/App/TestAppEnvironment.h"
#include "TestSupport/FakeAWCamera.h"
#include "TestSupport/FakeViscaCamera.h"
#include "TestSupport/Ffprobe.h"
#include "TestSupport/GStreamerCamera.h"
#include "TestSupport/HexBytes.h"
#include "TestSupport/LiveRecordingChecks.h"
#include "TestSupport/LoopbackUDPSocket.h"
#include "TestSupport/MainLoop.h"
#include "TestSupport/MediaCore/LumaPicture.h"
#include "TestSupport/MediaCore/SimControl.h"
#include "TestSupport/MediaCore/SimFrameNumber.h"
#include "TestSupport/ModelFiles.h"
#include "TestSupport/NginxLivePeer.h"
#include "TestSupport/NodeMediaServerPeer.h"
#include "TestSupport/Sanitizers.h"
#include "TestSupport/StandardErrorCapture.h"
#include "TestSupport/TakeFiles.h"
#include "UI/Shell/ApplicationShell.h"
#include "UI/Shell/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include <dirent.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace palomir {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto kSettleLimit = 30s;
constexpr auto kLiveFor = 3s;
const std::string kRTSPUser = test::GStreamerCamera::kUser;
const std::string kRTSPPassword = test::GStreamerCamera::kPassword;
const std::string kNginxKey = "oneShowNginxKey5081";
const std::string kNodeKey = "oneShowNodeKey2264";
constexpr const char* kPairingCode = "615027";
// Loopback addresses of this suite's own: the cameras listen on their default ports there.
constexpr const char* kAWHost = "127.0.0.112";
constexpr const char* kViscaHost = "127.0.0.113";

using test::readText;

// Every text the run left where an operator or a log reader could see it.
std::string everythingWritten(const fs::path& home, const std::string& standardError)
{
    std::string seen = standardError;
    for (const auto& entry : fs::recursive_directory_iterator(home)) {
        seen += entry.path().string() + "\n";
        if (entry.is_regular_file() && entry.path().extension() != ".mov")
            seen += readText(entry.path());
    }
    return seen;
}

// The shut-down's length as a share of the watchdog, and its slowest step (each step lasts until
// the next begins, the last until the event loop returned).
void reportShutDown(std::chrono::steady_clock::duration took, const std::vector<std::string>& steps,
                    const std::vector<std::chrono::steady_clock::time_point>& starts,
                    std::chrono::steady_clock::time_point ended)
{
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    std::size_t slowest = 0;
    milliseconds slowestTook {0};
    for (std::size_t step = 0; step < starts.size(); ++step) {
        const auto end = step + 1 < starts.size() ? starts[step + 1] : ended;
        if (const auto length = duration_cast<milliseconds>(end - starts[step]); length > slowestTook) {
            slowestTook = length;
            slowest = step;
        }
    }
    const auto share = [](milliseconds part) { return 100.0 * part.count() / milliseconds(AppDelegate::kWatchdog).count(); };
    std::cout << "[ e2e ] shut-down " << duration_cast<milliseconds>(took).count() << " ms ("
              << share(duration_cast<milliseconds>(took)) << " % of the watchdog); slowest step \""
              << (steps.empty() ? "" : steps[slowest]) << "\" " << slowestTook.count() << " ms ("
              << share(slowestTook) << " %)\n";
}

// The application as main.cpp puts it together, the shut-down's steps recorded as they begin.
struct Application {
    explicit Application(test::TestAppEnvironment& environment)
        : shell(environment.environment())
        , window(shell.showMainWindow())
        , state(*shell.state())
        , delegate(environment.environment().scheduler)
    {
        state.orderlyShutDown().setStepObserver([this](const std::string& step) {
            steps.push_back(step);
            stepStarts.push_back(std::chrono::steady_clock::now());
        });
        shell.attachDelegate(delegate, terminationSignals);
    }

    ApplicationShell shell;
    MainWindow& window;
    AppState& state;
    AppDelegate delegate;
    TerminationSignals terminationSignals;
    std::vector<std::string> steps;
    std::vector<std::chrono::steady_clock::time_point> stepStarts;
};

// Ctrl+Q mid-show through the window, as an operator quits: whether the window said the
// recordings were being finished (looked at every 50 ms) while the shut-down ran, and how long the
// quit took; then what a clean quit well inside the watchdog leaves in the log. The log, kept in
// `quit`, shows where the time went. A Ctrl+Q that never reaches the quit road ends the test at
// once (call it under ASSERT_NO_FATAL_FAILURE) rather than waiting on an event loop that never ends.
struct CtrlQQuit {
    bool finishingShown = false;
    std::chrono::steady_clock::duration took {};
    std::string log;
};

void quitWithCtrlQ(Application& application, CtrlQQuit& quit)
{
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        for (const auto* label : application.window.findChildren<QLabel*>())
            quit.finishingShown =
                quit.finishingShown || (label->isVisible() && label->text() == "Finishing recordings\u2026");
    });
    look.start(50);
    const auto requested = std::chrono::steady_clock::now();
    QTest::keyClick(&application.window, Qt::Key_Q, Qt::ControlModifier);
    ASSERT_TRUE(application.delegate.isShuttingDown()) << "Ctrl+Q did not reach the quit road";
    QApplication::exec();
    quit.took = std::chrono::steady_clock::now() - requested;
    look.stop();
    std::cout << "[ e2e ] Ctrl+Q shut-down " << std::chrono::duration_cast<std::chrono::milliseconds>(quit.took).count()
              << " ms\n";
    PalomirDiagnostics::flush();
    quit.log = readText(PalomirDiagnostics::logFile());
    for (const char* kind : {"shutdown-", "dropped-at-stop", "stream-destination-"}) {
        for (std::size_t at = quit.log.find(kind); at != std::string::npos; at = quit.log.find(kind, at + 1))
            std::cout << "[ e2e ] " << quit.log.substr(at, quit.log.find('\n', at) - at) << "\n";
    }
    const std::string& log = quit.log;
    EXPECT_FALSE(application.delegate.watchdogEnded()) << log;
    // Well inside the watchdog, with room for a loaded machine.
    EXPECT_LT(quit.took, AppDelegate::kWatchdog * 3 / 4) << log;
    EXPECT_NE(log.find("clean-shutdown"), std::string::npos) << log;
    EXPECT_EQ(log.find("shutdown-watchdog-fired"), std::string::npos) << log;
    EXPECT_EQ(application.steps, test::kShutDownSteps);
    // Every step's line, with its time.
    for (const auto& step : test::kShutDownSteps)
        EXPECT_TRUE(std::regex_search(log, std::regex("shutdown-step step=\"" + step + "\" ms=\\d+"))) << step << "\n"
                                                                                                       << log;
    EXPECT_TRUE(quit.finishingShown) << "the window never said the recordings were being finished";
}

// Both live servers, then the application's environment with the session's keyring and the real
// live kit, and the diagnostics log.
struct LiveShow {
    LiveShow() { PalomirDiagnostics::install(); }
    // Empty when both servers run; otherwise what went wrong.
    std::string serversDown() const
    {
        if (!nginx.started())
            return "the nginx fixture did not start";
        return nodeMediaServer.port() == 0 ? "node-media-server did not start: " + nodeMediaServer.transcript() : "";
    }

    const test::NginxLivePeer nginx {PALOMIR_E2E_PEER_DIR};
    const test::NodeMediaServerPeer nodeMediaServer {
        PALOMIR_NODE_MEDIA_SERVER_DIR, fs::path(PALOMIR_E2E_PEER_DIR).parent_path() / "node-media-server"};
    test::TestAppEnvironment environment {test::TestAppEnvironment::Clock::qt,
                                          test::TestAppEnvironment::Secrets::keyring,
                                          test::TestAppEnvironment::Streams::ffmpeg};
};

class OneShowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("PALOMIR_TRACE", "1");
        test::SimControl::reset();
    }
    void TearDown() override
    {
        test::SimControl::reset();
        qunsetenv("PALOMIR_TRACE");
    }

    // The cameras of the show: the AW camera first, then a VISCA camera whose pictures come from
    // the RTSP camera, its user name on record and its password in the keyring.
    static Camera seedCameras(const test::FakeAWCamera& aw, const test::FakeViscaCamera& visca,
                              const std::string& rtspAddress)
    {
        Camera wide = visca.record("Wide");
        wide.streamURL = rtspAddress;
        wide.username = kRTSPUser;
        CameraStore().save({aw.record("Stage"), wide});
        CameraCredentials::store(kRTSPUser, kRTSPPassword, wide.id);
        return wide;
    }

    static void seedSettings(SettingsStore& settings)
    {
        settings.setInteger("channelCount", 3);
        // ProRes 422 LT: a two-core machine encodes the card's 1080p25 in real time beside the rest.
        settings.setInteger("codec", static_cast<std::int64_t>(RecordingCodec::proRes422LT));
        settings.setJSON("switcherChannels", nlohmann::json::array({0, 1, 2}));
        settings.setBool("panelEnabled", true);
        settings.setInteger("panelPort", test::LoopbackUDPSocket::freePort());
        settings.setBool(AtemPanelGlue::kEnabledKey, true);
        settings.setInteger(AtemPanelGlue::kPortKey, test::LoopbackUDPSocket::freePort());
        settings.setBool("streamDeckEnabled", true);
        settings.setString(StreamDeckBridge::kPairingCodeKey, kPairingCode);
    }

    // Sends the Stream Deck's command and gives back its "accepted" reply.
    static nlohmann::json deckCommand(test::LineClient& deck, const std::string& token, nlohmann::json fields)
    {
        deck.send(test::deckCommandLine(token, std::move(fields)));
        return test::awaitDeckLine(deck, "accepted", kSettleLimit);
    }

    // One enabled destination on each server, their keys in the keyring.
    static void seedDestinations(const test::NginxLivePeer& nginx, const test::NodeMediaServerPeer& nodeMediaServer)
    {
        const StreamDestination onNginx(UUID::random(), "nginx", nginx.liveURL(), true);
        const StreamDestination onNode(UUID::random(), "node", nodeMediaServer.liveURL(), true);
        StreamDestinationStore::resolved().save({onNginx, onNode});
        StreamKeys::store(kNginxKey, onNginx.id);
        StreamKeys::store(kNodeKey, onNode.id);
    }

    // The show's capture-card input, found at launch, and a USB device with a tone.
    static void connectInputs(test::TestAppEnvironment& environment)
    {
        test::SimControl::addDevice({{"topologicalID", 1}, {"subDeviceIndex", 0}, {"displayName", "Sim In 1"}});
        environment.deckLinkProbes().devices = &RecorderEngine::scanDevices;
        environment.deckLinkProbes().driver = &palomirmc_driver_present;
        SyntheticCaptureBackend::VideoDevice usb;
        usb.info = {"usb-1:Video", "Desk Cam", "Acme", "UVC 1", false};
        usb.sound = SyntheticCaptureBackend::Tone {};
        environment.capture().connect(usb);
    }

    // Record All has every channel writing.
    static bool everyChannelWriting(AppState& state)
    {
        for (int channel = 0; channel < 3; ++channel)
            if (state.isoRecording().channelFramesWritten(channel) == 0)
                return false;
        return true;
    }

    // Both destinations live.
    static bool liveToBoth(AppState& state)
    {
        const auto& destinations = state.streamEngine().destinationStates();
        return state.streamEngine().state().kind == StreamEngine::State::Kind::live && destinations.size() == 2
            && std::all_of(destinations.begin(), destinations.end(),
                           [](const auto& destination) { return destination.second == StreamEngine::kLive; });
    }
};

TEST_F(OneShowTest, ARecordedShowEndsWithEveryFileWholeWhenTheProcessIsAskedToEnd)
{
    test::GStreamerCamera rtspCamera;
    PALOMIR_REQUIRE_GSTREAMER_CAMERA(rtspCamera);
    // Where the time went, for a run that ends over its limit on a loaded machine.
    const auto began = std::chrono::steady_clock::now();
    const auto reached = [&began](const char* phase) {
        std::cout << "[ e2e ] " << phase << " after "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count()
                  << " ms\n";
    };
    const test::NginxLivePeer nginx(PALOMIR_E2E_PEER_DIR);
    ASSERT_TRUE(nginx.started()) << "the nginx fixture did not start";
    const test::NodeMediaServerPeer nodeMediaServer(PALOMIR_NODE_MEDIA_SERVER_DIR,
                                                    fs::path(PALOMIR_E2E_PEER_DIR).parent_path() / "node-media-server");
    ASSERT_NE(nodeMediaServer.port(), 0) << nodeMediaServer.transcript();
    test::StandardErrorCapture standardError;
    test::TestAppEnvironment environment(test::TestAppEnvironment::Clock::qt, test::TestAppEnvironment::Secrets::keyring,
                                         test::TestAppEnvironment::Streams::ffmpeg);
    PalomirDiagnostics::install();
    test::FakeAWCamera aw(test::FakeAWCamera::atOnce, kAWHost, 80);
    test::FakeViscaCamera visca(kViscaHost, ViscaPanelListener::defaultPort);
    const std::string rtspAddress = rtspCamera.basicURL("/h264aac");
    const Camera wide = seedCameras(aw, visca, rtspAddress);
    seedSettings(environment.settings());
    seedDestinations(nginx, nodeMediaServer);
    connectInputs(environment);

    Application application(environment);
    MainWindow& window = application.window;
    AppState& state = application.state;
    const AppDelegate& delegate = application.delegate;
    const auto& steps = application.steps;
    const auto& stepStarts = application.stepStarts;

    // The card's input is found at launch, with no Rescan; then the sources as the Recording page's
    // picker assigns them, in one assignment.
    ASSERT_TRUE(test::runEventsUntil([&] { return state.capture().devices.get().size() == 1; }, kSettleLimit));
    state.channelSourcesControl().setChannelSources({{0, VideoSource::deckLink(0)},
                                                     {1, VideoSource::rtsp(rtspAddress)},
                                                     {2, VideoSource::camera("usb-1:Video")}});
    ASSERT_TRUE(test::runEventsUntil(
        [&] {
            return state.capture().recorderState.get() == PALOMIR_RECORDER_READY && state.networkInputs().isRunning(1)
                   && state.cameraInputs().isRunning("usb-1:Video") && state.surfaces().panelStatus.get().listening
                   && state.surfaces().viscaPanelStatus.get().listening
                   && state.surfaces().atemPanelStatus.get().listening && state.surfaces().streamDeckStatus.get().listening;
        },
        kSettleLimit))
        << state.capture().recorderMessage.get() << "; RTSP channel running: " << state.networkInputs().isRunning(1)
        << "; USB channel running: " << state.cameraInputs().isRunning("usb-1:Video") << "; panels listening: "
        << state.surfaces().panelStatus.get().listening << state.surfaces().viscaPanelStatus.get().listening
        << state.surfaces().atemPanelStatus.get().listening << state.surfaces().streamDeckStatus.get().listening << "\n"
        << standardError.text() << readText(PalomirDiagnostics::logFile());
    reached("every source and panel running");

    QAction* recordAll = test::menuCommand(*window.menu(MainWindow::Menu::switcher), "Record All");
    ASSERT_NE(recordAll, nullptr);
    ASSERT_TRUE(recordAll->isEnabled());
    recordAll->trigger();
    ASSERT_TRUE(state.isoRecording().isRecording());
    ASSERT_TRUE(test::runEventsUntil([&] { return everyChannelWriting(state); }, kSettleLimit));
    reached("every channel recording");

    // An ATEM panel connects and seeds the switcher; it sees the programme, the preview and the
    // names, sets the preview, the menu cuts, and the panel's own auto transition follows.
    using Source = ProgramCompositor::Source;
    ProgramCompositor& compositor = state.compositor();
    test::AtemClientPanel atem(PALOMIR_ATEM_CLIENT_DIR);
    ASSERT_TRUE(atem.connect(state.surfaces().atemPanelPort.get())) << atem.transcript();
    EXPECT_TRUE(atem.sees([](const nlohmann::json& view) {
        return view["program"] == 1 && view["preview"].is_number() && view["names"]["1"].is_string()
            && view["names"]["2"].is_string() && view["names"]["3"].is_string();
    })) << atem.transcript();
    // The card's input, seeded onto the programme, is its picture ('2vuy', as capture cards
    // deliver it): not black, its burnt-in number advancing.
    const auto programmeNumber = [&]() -> std::optional<std::int64_t> {
        const PixelBufferRef& frame = state.canvasProgram().latest();
        return frame ? test::SimFrameNumber::read(test::LumaPicture::of(*frame)) : std::nullopt;
    };
    ASSERT_TRUE(test::runEventsUntil([&] { return programmeNumber().has_value(); }, kSettleLimit))
        << "the card's input never reached the programme";
    const std::int64_t firstNumber = *programmeNumber();
    ASSERT_TRUE(test::runEventsUntil(
        [&] {
            const auto number = programmeNumber();
            return number && *number > firstNumber;
        },
        kSettleLimit))
        << "the card's picture on the programme does not move";
    EXPECT_GT(test::LumaPicture::of(*state.canvasProgram().latest()).spread(), 30) << "a flat programme";
    ASSERT_TRUE(atem.call("changePreviewInput", {2}));
    ASSERT_TRUE(test::runEventsUntil([&] { return compositor.preview == Source::channel(1); }, kSettleLimit));
    QAction* cut = test::menuCommand(*window.menu(MainWindow::Menu::switcher), "Cut");
    ASSERT_NE(cut, nullptr);
    cut->trigger();
    EXPECT_EQ(compositor.program, Source::channel(1));
    EXPECT_TRUE(atem.sees([](const nlohmann::json& view) { return view["program"] == 2; })) << atem.transcript();
    ASSERT_TRUE(atem.call("changePreviewInput", {3}));
    const auto autoBegan = std::chrono::steady_clock::now();
    ASSERT_TRUE(atem.call("autoTransition"));
    ASSERT_TRUE(test::runEventsUntil(
        [&] { return compositor.program == Source::channel(2) && !compositor.isTransitioning(); }, kSettleLimit));
    EXPECT_GE(std::chrono::steady_clock::now() - autoBegan,
              std::chrono::duration<double>(compositor.transitionSeconds) * 0.9);
    EXPECT_TRUE(atem.sees([](const nlohmann::json& view) { return view["program"] == 3; })) << atem.transcript();
    // No sound device goes with the USB device: the synthetic driver carries its own sound lane
    // (the programme file, started now, holds its tone).
    EXPECT_TRUE(state.programAudio().syntheticRunning());
    reached("the panel's transition done");

    // The programme recording, then the stream from the menu, to both servers at once.
    state.programmeOutputs().startProgramRecording();
    ASSERT_TRUE(state.programRecorder().isRecording()) << state.programRecorder().error().value_or("");
    QAction* goLive = test::menuCommand(*window.menu(MainWindow::Menu::switcher), "Go Live");
    ASSERT_NE(goLive, nullptr);
    goLive->trigger();
    ASSERT_TRUE(test::runEventsUntil([&] { return liveToBoth(state); }, kSettleLimit))
        << state.streamEngine().state().message;
    const auto wentLive = std::chrono::steady_clock::now();
    reached("live to both servers");

    // A Stream Deck pairs, recalls preset 1 of the selected AW camera, pans it at half speed and
    // stops it: the camera takes them in that order.
    test::LineClient deck(environment.environment().ports.streamDeckPort);
    ASSERT_TRUE(deck.connected());
    deck.send(test::deckPairLine(kPairingCode));
    const auto paired = test::awaitDeckLine(deck, "pair", kSettleLimit);
    ASSERT_TRUE(paired.is_object() && paired.value("ok", false)) << paired.dump();
    const std::string token = paired.value("token", "");
    const auto awCommands = [&] {
        std::string text;
        for (const auto& command : aw.commands())
            text += command + " ";
        return text;
    };
    const auto isRecall = [](const std::string& command) { return command.size() == 4 && command.starts_with("#R"); };
    const std::string halfPan = "#PTS" + PanasonicAWTransport::speedCode(0.5) + PanasonicAWTransport::speedCode(0);
    // Each press once the camera has the one before, as an operator's presses come.
    const struct {
        nlohmann::json fields;
        std::function<bool(const std::string&)> reached;
    } presses[] = {
        {{{"action", "preset"}, {"value", 1}}, isRecall},
        {{{"action", "drive"}, {"axis", "pan"}, {"amount", 0.5}}, [&](const std::string& command) { return command == halfPan; }},
        {{{"action", "stop"}}, [](const std::string& command) { return command == "#PTS5050" || command == "#P50"; }},
    };
    std::size_t awSeen = aw.commands().size();
    for (const auto& press : presses) {
        SCOPED_TRACE(press.fields.dump());
        ASSERT_TRUE(deckCommand(deck, token, press.fields).is_object());
        ASSERT_TRUE(test::runEventsUntil(
            [&] {
                const auto commands = aw.commands();
                const auto found = std::find_if(commands.begin() + std::ptrdiff_t(awSeen), commands.end(), press.reached);
                if (found == commands.end())
                    return false;
                awSeen = std::size_t(found - commands.begin()) + 1;
                return true;
            },
            kSettleLimit))
            << awCommands();
    }

    // A VISCA panel chooses camera 2 with a half pan (12 of 24), then stops it: the camera takes
    // the pan on its own scale.
    test::LoopbackUDPSocket viscaPanel;
    viscaPanel.sendTo(environment.environment().ports.viscaPanelPort, test::hexWire("82 01 06 01 0C 01 02 03 FF"));
    ASSERT_TRUE(test::runEventsUntil([&] { return visca.moved(PTZAxis::pan); }, kSettleLimit));
    viscaPanel.sendTo(environment.environment().ports.viscaPanelPort, test::hexWire("82 01 06 01 01 01 03 03 FF"));
    ASSERT_TRUE(test::runEventsUntil(
        [&] { return state.cameras().selectedCameraID.get() == wide.id && visca.lastWord(PTZAxis::pan) == "stop"; },
        kSettleLimit));
    // The last move the camera got, and only stops after it.
    std::string lastMove, panWords;
    for (const auto& word : visca.axisWords()) {
        if (word.axis != PTZAxis::pan)
            continue;
        panWords += word.word + "; ";
        if (word.word != "stop")
            lastMove = word.word;
    }
    EXPECT_EQ(lastMove.substr(9, 2), "1A") << "pan speed 26: " << panWords;
    reached("the panels' moves taken");

    test::runEventsUntil([&] { return std::chrono::steady_clock::now() - wentLive >= kLiveFor; }, kSettleLimit);

    // The signal reaches the one quit road; the event loop returns once the shut-down is done.
    const auto requested = std::chrono::steady_clock::now();
    std::raise(SIGTERM);
    QApplication::exec();
    const auto shutDownTook = std::chrono::steady_clock::now() - requested;
    EXPECT_LT(shutDownTook, AppDelegate::kWatchdog);
    EXPECT_FALSE(delegate.watchdogEnded());
    reportShutDown(shutDownTook, steps, stepStarts, requested + shutDownTook);
    reached("shut down");

    const std::string log = readText(PalomirDiagnostics::logFile());
    EXPECT_NE(log.find("clean-shutdown"), std::string::npos) << log;
    EXPECT_EQ(SettingsStore::shared().boolValue(PalomirDiagnostics::kRunActiveKey), false);
    EXPECT_EQ(steps, test::kShutDownSteps);

    // Every channel's file, the capture-card group's too, is named by the take's start: one stamp.
    const fs::path takes = state.capture().destination.get();
    const std::string expected[] = {"Channel 1 Sim In 1", "Channel 2 Wide (RTSP)", "Desk Cam"};
    std::set<std::string> takeStamps;
    for (const auto& start : expected) {
        SCOPED_TRACE(start);
        const auto [path, stamp] = test::TakeFiles::stamped(takes, start);
        ASSERT_FALSE(path.empty());
        takeStamps.insert(stamp);
        // Network channels keep the times the camera sent.
        EXPECT_TRUE(test::Ffprobe::decodesAtItsOwnTimes(path));
        const auto report = test::Ffprobe::read(path);
        const double seconds = std::stod(test::Ffprobe::stream(report, "video").value("duration", "0"));
        EXPECT_GT(seconds, 2.0);
        EXPECT_FALSE(test::Ffprobe::stream(report, "audio").is_null()) << "every source has sound";
    }
    reached("the channel files checked");
    EXPECT_EQ(takeStamps.size(), 1u) << "one take stamp for every channel started by Record All";
    const auto programme = test::TakeFiles::stamped(takes, "Programme").first;
    ASSERT_FALSE(programme.empty());
    EXPECT_TRUE(test::Ffprobe::decodes(programme));
    const auto programmeReport = test::Ffprobe::read(programme);
    EXPECT_GT(std::stod(test::Ffprobe::stream(programmeReport, "video").value("duration", "0")), 2.0);
    EXPECT_FALSE(test::Ffprobe::stream(programmeReport, "audio").is_null());
    const auto programmeSound = test::Ffprobe::sound(programme);
    EXPECT_GT(programmeSound.empty() ? 0.0f : *std::max_element(programmeSound.begin(), programmeSound.end()), 0.1f)
        << "the USB device's tone is on the programme";

    reached("the programme file checked");
    // The servers recorded until the stream stopped.
    const auto streamStopped = std::find(steps.begin(), steps.end(), "stop the stream");
    ASSERT_NE(streamStopped, steps.end());
    const double liveSeconds =
        std::chrono::duration<double>(stepStarts[std::size_t(streamStopped - steps.begin())] - wentLive).count();
    test::expectLiveRecording(nginx.recording(kNginxKey), liveSeconds);
    test::expectLiveRecording(nodeMediaServer.recording(kNodeKey), liveSeconds);
    EXPECT_TRUE(test::Ffprobe::decodes(nginx.recording(kNginxKey)));
    EXPECT_TRUE(test::Ffprobe::decodes(nodeMediaServer.recording(kNodeKey)));
    reached("every file checked");

    const std::string seen = everythingWritten(environment.home(), standardError.text());
    for (const std::string& secret : {kRTSPPassword, kNginxKey, kNodeKey})
        EXPECT_EQ(seen.find(secret), std::string::npos) << "a secret shows: " << secret;
}

// Quitting mid-show from the keyboard, on a machine too busy to encode as fast as the show runs:
// every recording's inputs, the programme recording and both streams are live when Ctrl+Q comes.
// The window says the recordings are being finished while they are, every step of the shut-down
// runs well inside the watchdog (and its time is logged), the run ends marked clean with the
// settings written, and every file is whole.
TEST_F(OneShowTest, CtrlQMidShowFinishesEveryFileSavesTheSettingsAndEndsClean)
{
    test::GStreamerCamera rtspCamera;
    PALOMIR_REQUIRE_GSTREAMER_CAMERA(rtspCamera);
    LiveShow show;
    ASSERT_EQ(show.serversDown(), "");
    const test::NginxLivePeer& nginx = show.nginx;
    const test::NodeMediaServerPeer& nodeMediaServer = show.nodeMediaServer;
    test::TestAppEnvironment& environment = show.environment;
    test::FakeAWCamera aw(test::FakeAWCamera::atOnce, kAWHost, 80);
    test::FakeViscaCamera visca(kViscaHost, ViscaPanelListener::defaultPort);
    const std::string rtspAddress = rtspCamera.basicURL("/h264aac");
    seedCameras(aw, visca, rtspAddress);
    environment.settings().setInteger("channelCount", 3);
    environment.settings().setInteger("codec", static_cast<std::int64_t>(RecordingCodec::proRes422LT));
    seedDestinations(nginx, nodeMediaServer);
    connectInputs(environment);

    Application application(environment);
    AppState& state = application.state;

    ASSERT_TRUE(test::runEventsUntil([&] { return state.capture().devices.get().size() == 1; }, kSettleLimit));
    state.channelSourcesControl().setChannelSources(
        {{0, VideoSource::deckLink(0)}, {1, VideoSource::rtsp(rtspAddress)}, {2, VideoSource::camera("usb-1:Video")}});
    ASSERT_TRUE(test::runEventsUntil(
        [&] {
            return state.capture().recorderState.get() == PALOMIR_RECORDER_READY && state.networkInputs().isRunning(1)
                && state.cameraInputs().isRunning("usb-1:Video");
        },
        kSettleLimit))
        << state.capture().recorderMessage.get();
    state.isoRecording().recordAllOrStop();
    ASSERT_TRUE(test::runEventsUntil([&] { return everyChannelWriting(state); }, kSettleLimit));
    state.programmeOutputs().startProgramRecording();
    ASSERT_TRUE(state.programRecorder().isRecording()) << state.programRecorder().error().value_or("");
    state.streamingControl().goLiveOrStop();
    ASSERT_TRUE(test::runEventsUntil(
        [&] {
            const auto& destinations = state.streamEngine().destinationStates();
            return state.streamEngine().state().kind == StreamEngine::State::Kind::live && destinations.size() == 2
                && std::all_of(destinations.begin(), destinations.end(),
                               [](const auto& destination) { return destination.second == StreamEngine::kLive; });
        },
        kSettleLimit))
        << state.streamEngine().state().message;
    // A setting changed just before the quit, its debounced save not yet run.
    state.controllerActions().setKeyboardPanTiltSpeed(0.25);
    const auto wentLive = std::chrono::steady_clock::now();
    test::runEventsUntil([&] { return std::chrono::steady_clock::now() - wentLive >= kLiveFor; }, kSettleLimit);

    CtrlQQuit quit;
    ASSERT_NO_FATAL_FAILURE(quitWithCtrlQ(application, quit));
    // The settings as they are on disk.
    SettingsStore::shared().flush();
    const auto settings = nlohmann::json::parse(readText(SettingsStore::shared().file()), nullptr, false);
    ASSERT_TRUE(settings.is_object());
    EXPECT_EQ(settings.value(PalomirDiagnostics::kRunActiveKey, true), false);
    EXPECT_EQ(settings.value(ControllerActions::kPanTiltSpeedKey, 0.0), 0.25);

    const fs::path takes = state.capture().destination.get();
    for (const std::string start : {"Channel 1 Sim In 1", "Channel 2 Wide (RTSP)", "Desk Cam", "Programme"}) {
        SCOPED_TRACE(start);
        const auto path = test::TakeFiles::stamped(takes, start).first;
        ASSERT_FALSE(path.empty());
        // Network channels keep the times the camera sent.
        EXPECT_TRUE(start == "Programme" ? test::Ffprobe::decodes(path) : test::Ffprobe::decodesAtItsOwnTimes(path));
        EXPECT_GT(std::stod(test::Ffprobe::stream(test::Ffprobe::read(path), "video").value("duration", "0")), 2.0);
    }
    for (const auto& recording : {nginx.recording(kNginxKey), nodeMediaServer.recording(kNodeKey)})
        EXPECT_TRUE(test::Ffprobe::decodes(recording)) << recording;
}

// The process on two of this machine's cores, every thread of it, and a busy loop per core that
// the test starts and stops: a show on a machine that cannot keep up. Threads made later inherit
// the two cores from the thread that makes them.
class TwoBusyCores {
public:
    TwoBusyCores()
    {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
            return;
        CPU_ZERO(&cores_);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
            if (CPU_ISSET(cpu, &allowed)) {
                CPU_SET(cpu, &cores_);
                ++taken;
            }
        }
        previous_ = allowed;
        pinned_ = pinEveryThread(cores_);
    }
    ~TwoBusyCores()
    {
        stopLoops();
        if (pinned_)
            pinEveryThread(previous_);
    }
    bool pinned() const { return pinned_; }
    void startLoops()
    {
        for (int core = 0; core < 2; ++core)
            loops_.emplace_back([this] {
                while (!stop_.load(std::memory_order_relaxed)) {}
            });
    }
    void stopLoops()
    {
        stop_ = true;
        for (auto& loop : loops_)
            loop.join();
        loops_.clear();
    }

private:
    static bool pinEveryThread(const cpu_set_t& cores)
    {
        DIR* tasks = opendir("/proc/self/task");
        if (!tasks)
            return false;
        bool all = true;
        while (const dirent* task = readdir(tasks)) {
            if (task->d_name[0] == '.')
                continue;
            all = sched_setaffinity(pid_t(std::stoi(task->d_name)), sizeof cores, &cores) == 0 && all;
        }
        closedir(tasks);
        return all;
    }

    cpu_set_t cores_ {};
    cpu_set_t previous_ {};
    bool pinned_ = false;
    std::atomic<bool> stop_ {false};
    std::vector<std::thread> loops_;
};

// Quitting an eight-input show on a machine too busy to keep up: every capture-card input records,
// the programme is recorded and streamed to both servers, the process runs on two cores that busy
// loops keep full. Ctrl+Q ends it clean well inside the watchdog with every step's time logged;
// every file plays to its end; the pictures a writer could not encode in its step's time are
// counted as dropped at the stop and said in the log.
TEST_F(OneShowTest, CtrlQOnABusyMachineFinishesEightInputsTheProgrammeAndTheStreamWellInsideTheWatchdog)
{
#if defined(PALOMIR_UNDER_ASAN) || defined(PALOMIR_UNDER_TSAN)
    GTEST_SKIP() << "a sanitizer build cannot run eight inputs, the programme and the stream on two busy cores: "
                    "the release tree times this show";
#endif
    constexpr int kInputs = 8;
    TwoBusyCores machine;
    ASSERT_TRUE(machine.pinned()) << "the process could not be held to two cores";
    LiveShow show;
    ASSERT_EQ(show.serversDown(), "");
    const test::NginxLivePeer& nginx = show.nginx;
    const test::NodeMediaServerPeer& nodeMediaServer = show.nodeMediaServer;
    test::TestAppEnvironment& environment = show.environment;
    environment.settings().setInteger("channelCount", kInputs);
    environment.settings().setInteger("codec", static_cast<std::int64_t>(RecordingCodec::proRes422LT));
    seedDestinations(nginx, nodeMediaServer);
    test::SimControl::addCardInputs(kInputs);
    environment.deckLinkProbes().devices = &RecorderEngine::scanDevices;
    environment.deckLinkProbes().driver = &palomirmc_driver_present;

    Application application(environment);
    AppState& state = application.state;
    // The inputs as the capture-card recording's stop left them, before the devices are released
    // (the release waits for that stop; the steps between may begin while it runs).
    std::vector<RecorderEngine::ChannelSnapshot> stopped;
    state.orderlyShutDown().setStepObserver([&](const std::string& step) {
        application.steps.push_back(step);
        if (step == "release the capture devices")
            stopped = state.recorder().channels();
    });
    ASSERT_TRUE(test::runEventsUntil([&] { return state.capture().devices.get().size() == std::size_t(kInputs); },
                                     kSettleLimit));
    std::map<int, VideoSource> sources;
    for (int input = 0; input < kInputs; ++input)
        sources.emplace(input, VideoSource::deckLink(input));
    state.channelSourcesControl().setChannelSources(sources);
    ASSERT_TRUE(test::runEventsUntil([&] { return state.capture().recorderState.get() == PALOMIR_RECORDER_READY; },
                                     kSettleLimit))
        << state.capture().recorderMessage.get();
    state.isoRecording().recordAllOrStop();
    ASSERT_TRUE(test::runEventsUntil(
        [&] {
            for (int input = 0; input < kInputs; ++input)
                if (state.isoRecording().channelFramesWritten(input) == 0)
                    return false;
            return true;
        },
        kSettleLimit));
    state.programmeOutputs().startProgramRecording();
    ASSERT_TRUE(state.programRecorder().isRecording()) << state.programRecorder().error().value_or("");
    state.streamingControl().goLiveOrStop();
    ASSERT_TRUE(test::runEventsUntil([&] { return liveToBoth(state); }, kSettleLimit))
        << state.streamEngine().state().message;
    // The show goes on with both cores kept busy, long enough for the writers' queues to fill.
    machine.startLoops();
    const auto busy = std::chrono::steady_clock::now();
    test::runEventsUntil([&] { return std::chrono::steady_clock::now() - busy >= kLiveFor; }, kSettleLimit);

    CtrlQQuit quit;
    ASSERT_NO_FATAL_FAILURE(quitWithCtrlQ(application, quit));
    const std::string& log = quit.log;
    machine.stopLoops();

    // Every input's file and the programme's play to their end; a file holds every picture its
    // channel counts as written, and the pictures dropped at the stop are said in the log.
    const fs::path takes = state.capture().destination.get();
    for (const auto& channel : stopped) {
        const std::string start =
            "Channel " + std::to_string(channel.id + 1) + " Sim In " + std::to_string(channel.id + 1);
        SCOPED_TRACE(start);
        const auto path = test::TakeFiles::stamped(takes, start).first;
        ASSERT_FALSE(path.empty());
        EXPECT_TRUE(test::Ffprobe::decodes(path));
        const auto video = test::Ffprobe::stream(test::Ffprobe::read(path), "video");
        ASSERT_GT(channel.framesWritten, 0u);
        EXPECT_EQ(video.value("nb_read_packets", ""), std::to_string(channel.framesWritten));
        // A picture the busy writer dropped, or the signal skipped, leaves its slot empty: the file
        // spans what it holds and those, each counted.
        EXPECT_NEAR(std::stod(video.value("duration", "0")),
                    double(channel.framesWritten + channel.framesDroppedByWriter + channel.framesDroppedInGaps) / 25,
                    0.04)
            << channel.framesWritten << " written, " << channel.framesDroppedByWriter << " dropped by the writer, "
            << channel.framesDroppedInGaps << " in gaps, " << channel.framesDroppedAtStop << " at the stop";
        if (channel.framesDroppedAtStop > 0) {
            EXPECT_NE(log.find("recording-dropped-at-stop channel=" + std::to_string(channel.id)
                               + " frames=" + std::to_string(channel.framesDroppedAtStop)),
                      std::string::npos)
                << log;
        }
    }
    EXPECT_EQ(stopped.size(), std::size_t(kInputs));
    const auto programme = test::TakeFiles::stamped(takes, "Programme").first;
    ASSERT_FALSE(programme.empty());
    EXPECT_TRUE(test::Ffprobe::decodes(programme));
    for (const auto& recording : {nginx.recording(kNginxKey), nodeMediaServer.recording(kNodeKey)})
        EXPECT_TRUE(test::Ffprobe::decodes(recording)) << recording;
}

} // namespace
} // namespace palomir
