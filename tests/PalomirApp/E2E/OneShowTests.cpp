// One show, end to end: the whole application in process on the offscreen platform, its real
// shell windows and menus, against real peers on loopback: the capture-card simulator, a
// synthetic USB device with a tone, the GStreamer RTSP camera behind Basic sign-in, fake AW and
// VISCA cameras on their default ports (on loopback addresses no other suite uses), nginx and
// node-media-server as the live destinations, the stand-in NDI runtime, and the session's own
// keyring. The operator's window drives the show: its pages, the switcher's buttons, the camera
// editor. What each output carried is read back picture by picture: the simulator burns its frame
// number into every picture (UYVY, as capture cards deliver), so a cut can be timed to the frame.
// The take, the programme recording, the stream and the NDI output are never stopped by the test:
// SIGTERM must finish them.
#include "Camera/CameraCredentials.h"
#include "Camera/CameraStore.h"
#include "Core/AppDelegate.h"
#include "Core/AppState.h"
#include "Core/AtemPanelGlue.h"
#include "Core/ChannelSourcesControl.h"
#include "Core/IsoRecordingControl.h"
#include "Core/OrderlyShutDown.h"
#include "Core/ProgrammeOutputs.h"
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
#include "Camera/PanasonicAWTransport.h"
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
#include "TestSupport/Ffprobe.h"
#include "TestSupport/FakeViscaCamera.h"
#include "TestSupport/GStreamerCamera.h"
#include "TestSupport/HexBytes.h"
#include "TestSupport/LiveRecordingChecks.h"
#include "TestSupport/LoopbackUDPSocket.h"
#include "TestSupport/MainLoop.h"
#include "TestSupport/ModelFiles.h"
#include "TestSupport/NginxLivePeer.h"
#include "TestSupport/NodeMediaServerPeer.h"
#include "TestSupport/MediaCore/SimControl.h"
#include "TestSupport/MediaCore/FfmpegLumaFrames.h"
#include "TestSupport/MediaCore/LumaPicture.h"
#include "TestSupport/MediaCore/NDIPictureWatch.h"
#include "TestSupport/MediaCore/SimFrameNumber.h"
#include "TestSupport/StandardErrorCapture.h"
#include "TestSupport/ToneTrack.h"
#include "Engines/Capture/ChannelTelemetry.h"
#include "Engines/Program/NDIOutputEngine.h"
#include "Core/CamerasFacet.h"
#include "Core/ChannelStatus.h"
#include "PixelBuffer/PixelBuffer.h"
#include "ProgrammeSequence.h"
#include "UI/Camera/CameraFeedView.h"
#include "UI/Camera/RTSPPicture.h"
#include "UI/Camera/RTSPSurface.h"
#include "UI/Design/PreviewView.h"
#include "UI/Home/CameraTile.h"
#include "UI/Home/HomeView.h"
#include "UI/Multiview/MultiviewGrid.h"
#include "UI/Multiview/MultiviewSurface.h"
#include "UI/Multiview/MultiviewTile.h"
#include "UI/Multiview/MultiviewWindowView.h"
#include "UI/Settings/CameraCard.h"
#include "UI/Settings/CameraGrid.h"
#include "UI/Settings/CameraGridTile.h"
#include "UI/Settings/CameraPictureSource.h"
#include "UI/Settings/EditorDisclosureHeader.h"
#include "UI/Settings/SettingsView.h"
#include "UI/Shell/ApplicationShell.h"
#include "UI/Shell/ContentView.h"
#include "UI/Shell/MainWindow.h"
#include "UI/Shell/NavButton.h"
#include "UI/Shell/PageHost.h"
#include "UI/Shell/TopBar.h"
#include "UI/Streaming/NDIOutputCard.h"
#include "UI/Streaming/ProgramRecordButton.h"
#include "UI/Streaming/StreamingView.h"
#include "UI/Switcher/CanvasSurface.h"
#include "UI/Switcher/MonitorPane.h"
#include "UI/Switcher/SourceButton.h"
#include "UI/Switcher/SwitcherView.h"
#include "UI/Design/PalomirButton.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <iostream>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>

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

// The operator's window, found as the operator finds it: by its top bar's page buttons.
ContentView& contentOf(MainWindow& window)
{
    return *window.findChild<ContentView*>();
}

template <typename Shown>
Shown* shownPage(MainWindow& window)
{
    return qobject_cast<Shown*>(contentOf(window).pageHost().page());
}

void click(QAbstractButton& button)
{
    QTest::mouseClick(&button, Qt::LeftButton);
}

// Presses the top bar's button of the page; the page once it shows, or null.
template <typename Shown>
Shown* openPage(MainWindow& window, ContentTabs::Tab tab)
{
    click(contentOf(window).topBar().navButton(tab));
    test::runEventsUntil([&] { return shownPage<Shown>(window) != nullptr; }, kSettleLimit);
    return shownPage<Shown>(window);
}

// The picture a video surface shows, as drawn on screen: the fitted 16:9 area, without the dark
// strip along its bottom.
test::LumaPicture shownPicture(PreviewView& view)
{
    const QImage image = view.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QSize fitted = QSize(16, 9).scaled(image.size(), Qt::KeepAspectRatio);
    QRect area(QPoint((image.width() - fitted.width()) / 2, (image.height() - fitted.height()) / 2), fitted);
    area.setBottom(area.bottom() - int(PreviewView::kStripHeight));
    const QImage picture = image.copy(area);
    return test::LumaPicture::ofBGRA(picture.constBits(), std::uint32_t(picture.width()),
                                     std::uint32_t(picture.height()), std::size_t(picture.bytesPerLine()));
}

// How two shown pictures differ, cell by cell of a coarse grid, smallest first: the median is how
// far apart they are (a moving bar or a caption does not sway it), the largest whether anything
// changed at all.
std::vector<double> cellDifferences(const test::LumaPicture& a, const test::LumaPicture& b)
{
    constexpr std::uint32_t kColumns = 16, kRows = 6;
    const auto first = a.cells(kColumns, kRows), second = b.cells(kColumns, kRows);
    std::vector<double> differences;
    for (std::size_t cell = 0; cell < first.size(); ++cell)
        differences.push_back(std::abs(first[cell] - second[cell]));
    std::sort(differences.begin(), differences.end());
    return differences;
}

double pictureDistance(const test::LumaPicture& a, const test::LumaPicture& b)
{
    const auto differences = cellDifferences(a, b);
    return differences[differences.size() / 2];
}

// The simulator's number on the newest picture the channel has, as the compositor would take it.
std::optional<std::int64_t> newestSimNumber(AppState& state, int channel)
{
    const PixelBufferRef frame = state.channelStatus().frame(channel);
    return frame ? test::SimFrameNumber::read(test::LumaPicture::of(*frame)) : std::nullopt;
}

// Every picture of a file's video as read back at half size, on the file's clock.
test::ProgrammeSequence fileSequence(const fs::path& file)
{
    std::vector<test::PictureReading> readings;
    const auto decoded = test::FfmpegLumaFrames::each(file, 960, 540, [&](double seconds, const test::LumaPicture& picture) {
        readings.push_back(test::PictureReading::of(seconds, picture));
    });
    EXPECT_TRUE(decoded.has_value()) << "ffmpeg could not read the pictures of " << file;
    return test::ProgrammeSequence(std::move(readings));
}

// The RTSP camera's tone (1 kHz) begins in the file within 0.1 s of its first picture there.
void expectSoundWithPicture(const fs::path& file, const test::ProgrammeSequence& shown)
{
    SCOPED_TRACE(file.string());
    constexpr double kToneHertz = 1000, kInSync = 0.1, kLookBack = 1.0;
    const auto pictureAt = shown.rtspCutSeconds();
    ASSERT_TRUE(pictureAt.has_value());
    const auto tone = test::ToneTrack::read(file, kToneHertz);
    ASSERT_TRUE(tone.has_value()) << "no sound to read";
    const auto soundAt = tone->onset(*pictureAt - kLookBack);
    ASSERT_TRUE(soundAt.has_value()) << "the RTSP camera's sound never came; picture at " << *pictureAt << " s";
    EXPECT_NEAR(*soundAt, *pictureAt, kInSync) << "picture at " << *pictureAt << " s";
}

// The pictures missing from a file of steady frames: the holes in its picture times.
std::uint64_t gapsIn(const fs::path& file)
{
    const auto packets = test::Ffprobe::packets(file, "video");
    std::vector<double> times;
    for (const auto& packet : packets)
        times.push_back(std::stod(packet.value("pts_time", "0")));
    std::sort(times.begin(), times.end());
    std::uint64_t gaps = 0;
    for (std::size_t i = 1; i < times.size(); ++i)
        gaps += std::uint64_t(std::max(0.0, std::round((times[i] - times[i - 1]) * test::ProgrammeSequence::kFrameRate) - 1));
    return gaps;
}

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

    // The one file in the takes folder whose name is `start`, a space and a take stamp, with the stamp.
    static std::pair<fs::path, std::string> takeFile(const fs::path& folder, const std::string& start)
    {
        const std::regex stamped(R"((\d{4}-\d{2}-\d{2} \d{2}-\d{2}-\d{2})\.mov)");
        std::pair<fs::path, std::string> found;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            std::smatch stamp;
            const std::string rest = name.rfind(start + " ", 0) == 0 ? name.substr(start.size() + 1) : "";
            if (std::regex_match(rest, stamp, stamped)) {
                EXPECT_TRUE(found.first.empty()) << "two files for " << start;
                found = {entry.path(), stamp[1]};
            }
        }
        return found;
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
    test::SimControl::addDevice({{"topologicalID", 1}, {"subDeviceIndex", 0}, {"displayName", "Sim In 1"}});
    environment.deckLinkProbes().devices = &RecorderEngine::scanDevices;
    SyntheticCaptureBackend::VideoDevice usb;
    usb.info = {"usb-1:Video", "Desk Cam", "Acme", "UVC 1", false};
    usb.sound = SyntheticCaptureBackend::Tone {};
    // One flat green: told apart on every output from the card's ramp and the RTSP test picture.
    usb.colour = {20, 200, 40};
    environment.capture().connect(usb);
    environment.ndiRuntime = true;

    // The application as main.cpp puts it together.
    ApplicationShell shell(environment.environment());
    MainWindow& window = shell.showMainWindow();
    AppState& state = *shell.state();
    AppDelegate delegate(environment.environment().scheduler);
    TerminationSignals terminationSignals;
    std::vector<std::string> steps;
    std::vector<std::chrono::steady_clock::time_point> stepStarts;
    state.orderlyShutDown().setStepObserver([&](const std::string& step) {
        steps.push_back(step);
        stepStarts.push_back(std::chrono::steady_clock::now());
    });
    shell.attachDelegate(delegate, terminationSignals);

    // The sources as the Recording page's picker assigns them, in one assignment.
    state.deckLinkWatch().rescan();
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
    ASSERT_TRUE(test::runEventsUntil(
        [&] {
            for (int channel = 0; channel < 3; ++channel)
                if (state.isoRecording().channelFramesWritten(channel) == 0)
                    return false;
            return true;
        },
        kSettleLimit));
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

    // The camera editor gives the VISCA camera the RTSP camera's picture (its address is on
    // record); its Home tile then plays it.
    SettingsView* settings = openPage<SettingsView>(window, ContentTabs::Tab::settings);
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(test::runEventsUntil([&] { return settings->cameraCard()->grid()->tile(wide.id) != nullptr; }, kSettleLimit));
    CameraGridTile& editor = *settings->cameraCard()->grid()->tile(wide.id);
    if (!editor.isExpanded())
        click(*editor.header());
    ASSERT_TRUE(test::runEventsUntil([&] { return editor.isExpanded(); }, kSettleLimit));
    QComboBox& picture = *editor.pictureSource()->picture();
    const int rtspEntry = picture.findText("RTSP");
    ASSERT_GE(rtspEntry, 0);
    picture.setCurrentIndex(rtspEntry);
    emit picture.activated(rtspEntry);
    const auto wideNow = [&] {
        const auto& cameras = state.cameras().cameras.get();
        const auto found = std::find_if(cameras.begin(), cameras.end(), [&](const Camera& camera) { return camera.id == wide.id; });
        return found == cameras.end() ? Camera {} : *found;
    };
    ASSERT_TRUE(test::runEventsUntil([&] { return wideNow().video.kind() == CameraVideo::Kind::rtsp; }, kSettleLimit))
        << "the editor did not keep the RTSP picture";
    EXPECT_EQ(wideNow().streamURL.value_or(""), rtspAddress);
    HomeView* home = openPage<HomeView>(window, ContentTabs::Tab::home);
    ASSERT_NE(home, nullptr);
    const auto wideFeed = [&]() -> PreviewView* {
        CameraTile* tile = home->tile(wide.id);
        const auto* feed = tile ? qobject_cast<const RTSPPicture*>(tile->feedView().picture()) : nullptr;
        return feed && feed->surface() ? &feed->surface()->preview() : nullptr;
    };
    ASSERT_TRUE(test::runEventsUntil([&] { return wideFeed() && wideFeed()->framesShown() > 0; }, kSettleLimit))
        << "the Home tile shows no RTSP picture";
    const test::LumaPicture wideBefore = shownPicture(*wideFeed());
    const std::uint64_t wideShown = wideFeed()->framesShown();
    // A second's pictures later (the camera sends 25 a second).
    ASSERT_TRUE(test::runEventsUntil([&] { return wideFeed() && wideFeed()->framesShown() >= wideShown + 25; }, kSettleLimit));
    const test::LumaPicture wideAfter = shownPicture(*wideFeed());
    EXPECT_GT(wideAfter.spread(), 25) << "the Home tile's picture is flat (black)";
    EXPECT_GT(wideAfter.mean(), 20);
    EXPECT_GT(cellDifferences(wideBefore, wideAfter).back(), 5.0) << "the Home tile's picture does not move";
    reached("the RTSP picture on the Home tile");

    // The Switcher page: the programme recording and the NDI output from their cards, then the
    // stream from the menu, to both servers at once.
    StreamingView* switcherPage = openPage<StreamingView>(window, ContentTabs::Tab::streaming);
    ASSERT_NE(switcherPage, nullptr);
    ASSERT_TRUE(test::runEventsUntil([&] { return switcherPage->switcher() != nullptr; }, kSettleLimit));
    SwitcherView& switcher = *switcherPage->switcher();
    auto* programmeRecord = switcherPage->recordPlace().findChild<ProgramRecordButton*>();
    ASSERT_NE(programmeRecord, nullptr);
    click(programmeRecord->recordButton());
    ASSERT_TRUE(state.programRecorder().isRecording()) << state.programRecorder().error().value_or("");
    auto* ndiCard = switcherPage->cardColumn()->findChild<NDIOutputCard*>();
    ASSERT_NE(ndiCard, nullptr);
    click(ndiCard->startButton());
    ASSERT_TRUE(state.ndiOutput().isRunning()) << state.ndiOutput().error().value_or("");
    test::NDIPictureWatch ndiWatch(state.ndiOutput().sourceName());
    ASSERT_TRUE(ndiWatch.receiving());
    QAction* goLive = test::menuCommand(*window.menu(MainWindow::Menu::switcher), "Go Live");
    ASSERT_NE(goLive, nullptr);
    goLive->trigger();
    ASSERT_TRUE(test::runEventsUntil(
        [&] {
            const auto& destinations = state.streamEngine().destinationStates();
            return state.streamEngine().state().kind == StreamEngine::State::Kind::live && destinations.size() == 2
                   && std::all_of(destinations.begin(), destinations.end(),
                                  [](const auto& destination) { return destination.second == StreamEngine::kLive; });
        },
        kSettleLimit))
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

    // The switcher as the operator works it, every output running: the card's input lined up and
    // cut to, then a dissolve to the USB input, then a cut to the RTSP camera. Each stretch lasts
    // a counted number of programme frames, however slowly this machine runs.
    const auto programmeFrames = [&] { return state.programRecorder().framesWritten(); };
    const auto holdFor = [&](std::uint64_t frames) {
        const std::uint64_t from = programmeFrames();
        return test::runEventsUntil([&] { return programmeFrames() >= from + frames; }, kSettleLimit);
    };
    const auto lineUpAndPress = [&](int channel, PalomirButton& take) {
        SourceButton* source = switcher.sourceButton(Source::channel(channel));
        EXPECT_NE(source, nullptr) << "no source button for channel " << channel;
        if (source)
            click(*source);
        EXPECT_EQ(compositor.preview, Source::channel(channel));
        click(take);
    };
    ASSERT_TRUE(holdFor(test::ProgrammeSequence::kStretch));
    ASSERT_TRUE(test::runEventsUntil([&] { return newestSimNumber(state, 0).has_value(); }, kSettleLimit))
        << "the card's input carries no readable frame number";
    const std::int64_t cutFrom = *newestSimNumber(state, 0);
    lineUpAndPress(0, switcher.cutButton());
    const std::int64_t cutTo = newestSimNumber(state, 0).value_or(cutFrom);
    EXPECT_EQ(compositor.program, Source::channel(0));
    ASSERT_TRUE(holdFor(test::ProgrammeSequence::kStretch));

    // The monitors and the Multiview's tiles show the same pictures: the card's on programme, the
    // USB input's on preview.
    click(switcherPage->openMultiview());
    QWidget* multiviewWindow = shell.openedWindow("multiview");
    ASSERT_NE(multiviewWindow, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(multiviewWindow));
    const auto& tiles = multiviewWindow->findChild<MultiviewWindowView*>()->grid().tiles();
    ASSERT_TRUE(tiles.count(0) && tiles.count(2));
    PreviewView& onAirTile = tiles.at(0)->surface().view();
    PreviewView& nextTile = tiles.at(2)->surface().view();
    EXPECT_EQ(tiles.at(0)->tally(), MultiviewTile::Tally::onAir);
    EXPECT_EQ(tiles.at(2)->tally(), MultiviewTile::Tally::next);
    PreviewView& programmeMonitor = switcher.programmePane().surface();
    PreviewView& previewMonitor = switcher.previewPane().surface();
    const std::uint64_t monitorShown = programmeMonitor.framesShown(), tileShown = onAirTile.framesShown();
    ASSERT_TRUE(test::runEventsUntil(
        [&] { return programmeMonitor.framesShown() > monitorShown + 2 && onAirTile.framesShown() > tileShown + 2; },
        kSettleLimit));
    const auto onProgramme = shownPicture(programmeMonitor), onPreview = shownPicture(previewMonitor);
    const auto onAir = shownPicture(onAirTile), next = shownPicture(nextTile);
    EXPECT_GT(onProgramme.spread(), 30) << "the programme monitor is flat (black)";
    EXPECT_GT(onAir.spread(), 30) << "the on-air tile is flat (black)";
    EXPECT_LT(pictureDistance(onProgramme, onAir), 20) << "the programme monitor and the on-air tile differ";
    EXPECT_LT(pictureDistance(onPreview, next), 20) << "the preview monitor and the next tile differ";
    EXPECT_GT(pictureDistance(onProgramme, onPreview), 40) << "programme and preview show alike pictures";
    reached("the card's input on programme");

    lineUpAndPress(2, switcher.autoButton());
    ASSERT_TRUE(test::runEventsUntil(
        [&] { return compositor.program == Source::channel(2) && !compositor.isTransitioning(); }, kSettleLimit));
    ASSERT_TRUE(holdFor(test::ProgrammeSequence::kStretch));
    lineUpAndPress(1, switcher.cutButton());
    EXPECT_EQ(compositor.program, Source::channel(1));
    // Long enough for a stretch on the NDI receiver too, which a loaded machine feeds fewer pictures.
    ASSERT_TRUE(holdFor(3 * test::ProgrammeSequence::kStretch));
    reached("the switching done");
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

    // The capture-card group names its files as it is prepared; the other channels as the take
    // starts, all with one stamp.
    const fs::path takes = state.capture().destination.get();
    const struct {
        std::string start;
        bool capturedByTheGroup;
    } expected[] = {
        {"Channel 1 Sim In 1", true},
        {"Channel 2 Wide (RTSP)", false},
        {"Desk Cam", false},
    };
    std::string groupStamp;
    std::set<std::string> takeStamps;
    for (int channel = 0; channel < 3; ++channel) {
        const auto& file = expected[std::size_t(channel)];
        SCOPED_TRACE(file.start);
        const auto [path, stamp] = takeFile(takes, file.start);
        ASSERT_FALSE(path.empty());
        if (file.capturedByTheGroup)
            groupStamp = stamp;
        else
            takeStamps.insert(stamp);
        // Network channels keep the times the camera sent.
        EXPECT_TRUE(test::Ffprobe::decodesAtItsOwnTimes(path));
        const auto report = test::Ffprobe::read(path);
        const double seconds = std::stod(test::Ffprobe::stream(report, "video").value("duration", "0"));
        EXPECT_GT(seconds, 2.0);
        EXPECT_FALSE(test::Ffprobe::stream(report, "audio").is_null()) << "every source has sound";
        // The capture-card tile's counts of the take are its file's (the group keeps its last
        // counts once stopped; the other channels' captures are gone with the shut-down).
        if (file.capturedByTheGroup) {
            const auto pictures = std::stoull(test::Ffprobe::stream(report, "video").value("nb_read_packets", "0"));
            EXPECT_EQ(state.isoRecording().channelFramesWritten(channel), pictures) << "pictures written";
            const auto snapshot = state.isoRecording().deckLinkSnapshot(channel);
            ASSERT_TRUE(snapshot.has_value());
            EXPECT_EQ(snapshot->framesDropped, gapsIn(path)) << "pictures dropped";
        }
    }
    reached("the channel files checked");
    ASSERT_EQ(takeStamps.size(), 1u) << "one take stamp for the channels started by Record All";
    EXPECT_LE(groupStamp, *takeStamps.begin()) << "the group was prepared before the take";
    const auto programme = takeFile(takes, "Programme").first;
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

    // What each programme output carried, picture by picture.
    const test::ProgrammeSequence programmeShown = fileSequence(programme);
    programmeShown.expectShown("the programme recording", cutFrom, cutTo, true);
    expectSoundWithPicture(programme, programmeShown);
    const test::ProgrammeSequence streamShown = fileSequence(nginx.recording(kNginxKey));
    streamShown.expectShown("the stream nginx recorded", cutFrom, cutTo, true);
    expectSoundWithPicture(nginx.recording(kNginxKey), streamShown);
    test::ProgrammeSequence(ndiWatch.readings()).expectShown("the NDI output", cutFrom, cutTo, false);
    reached("every output's pictures checked");

    const std::string seen = everythingWritten(environment.home(), standardError.text());
    for (const std::string& secret : {kRTSPPassword, kNginxKey, kNodeKey})
        EXPECT_EQ(seen.find(secret), std::string::npos) << "a secret shows: " << secret;
}

} // namespace
} // namespace palomir
