// The programme of a show, end to end, read back from outside: the application in process with its
// real main window, the capture-card simulator's two inputs (UYVY, their numbers burnt in, one
// counting from 50184 so the two tell apart), the GStreamer RTSP camera with its tone, nginx as
// the live destination and the stand-in NDI runtime. The operator cuts to a card input, dissolves
// to the other, then cuts to the camera; every output must show each source in turn, at the cut,
// and the camera's sound beside its picture.
#include "Camera/CameraCredentials.h"
#include "Core/AppDelegate.h"
#include "Core/AppState.h"
#include "Core/ChannelStatus.h"
#include "Core/ChannelSourcesControl.h"
#include "Core/ContentTabs.h"
#include "Core/IsoRecordingControl.h"
#include "Core/ProgrammeOutputs.h"
#include "Core/StreamingControl.h"
#include "Core/SwitcherOperations.h"
#include "Core/TerminationSignals.h"
#include "Engines/Capture/NetworkCaptureHub.h"
#include "Engines/Capture/RecorderEngine.h"
#include "Engines/Program/NDIOutputEngine.h"
#include "Engines/Program/ProgramCompositor.h"
#include "Engines/Program/ProgramRecorder.h"
#include "Engines/Program/StreamEngine.h"
#include "Models/StreamDestinationStore.h"
#include "PalomirMediaCore.h"
#include "PixelBuffer/PixelBuffer.h"
#include "System/PalomirDiagnostics.h"
#include "System/StreamKeys.h"
#include "TestSupport/App/MenuCommand.h"
#include "TestSupport/App/TestAppEnvironment.h"
#include "TestSupport/Ffprobe.h"
#include "TestSupport/GStreamerCamera.h"
#include "TestSupport/MainLoop.h"
#include "TestSupport/MediaCore/LumaPicture.h"
#include "TestSupport/MediaCore/ShownPicture.h"
#include "TestSupport/MediaCore/SimControl.h"
#include "TestSupport/MediaCore/SimFrameNumber.h"
#include "TestSupport/NginxLivePeer.h"
#include "TestSupport/StandardErrorCapture.h"
#include "UI/Design/PreviewView.h"
#include "UI/Multiview/MultiviewGrid.h"
#include "UI/Multiview/MultiviewTile.h"
#include "UI/Multiview/MultiviewWindowView.h"
#include "UI/Shell/ApplicationShell.h"
#include "UI/Shell/ContentView.h"
#include "UI/Shell/MainWindow.h"
#include "UI/Shell/PageHost.h"
#include "UI/Streaming/StreamingView.h"
#include "UI/Switcher/MonitorPane.h"
#include "UI/Switcher/SwitcherView.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace palomir {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Source = ProgramCompositor::Source;
using test::ShownPicture;

constexpr auto kShowSettleLimit = 30s;
// The second input's burnt-in numbers run this far ahead of the first's: its bar, which moves a
// 240th of the width a picture, stands a tenth of the width ahead.
constexpr std::int64_t kSecondInputFrom = 209 * 240 + 24;
constexpr auto kShowFor = 2s;                    // how long each source stays on programme
const std::string kShowNginxKey = "programmeShowKey4417";
constexpr const char* kNDIName = "Programme Show";

// Which source a picture shows.
enum class Shows { black, firstInput, secondInput, other };

Shows shows(const ShownPicture& picture)
{
    if (picture.number)
        return *picture.number >= kSecondInputFrom ? Shows::secondInput : Shows::firstInput;
    return picture.flat() ? Shows::black : Shows::other;
}

const char* nameOf(Shows source)
{
    switch (source) {
    case Shows::black:
        return "black";
    case Shows::firstInput:
        return "input 1";
    case Shows::secondInput:
        return "input 2";
    case Shows::other:
        return "other";
    }
    return "";
}

// The run of what the pictures show, one entry per stretch, for failure messages.
std::string stretches(const std::vector<ShownPicture>& pictures)
{
    std::string text;
    std::optional<Shows> last;
    int count = 0;
    const auto close = [&] {
        if (last)
            text += std::string(nameOf(*last)) + " ×" + std::to_string(count) + ", ";
    };
    for (const ShownPicture& picture : pictures) {
        if (last == shows(picture)) {
            ++count;
            continue;
        }
        close();
        last = shows(picture);
        count = 1;
    }
    close();
    return text;
}

// The first picture at or after `from` that shows `source`; the end when none does.
std::size_t firstShowing(const std::vector<ShownPicture>& pictures, Shows source, std::size_t from = 0)
{
    for (std::size_t i = from; i < pictures.size(); ++i)
        if (shows(pictures[i]) == source)
            return i;
    return pictures.size();
}

// The pictures of one output show the first input, then the second, then the camera, each with
// no black between, and each input's burnt-in number advancing; the dissolve's mixed pictures lie
// between the inputs. Returns where the camera's pictures begin.
std::size_t expectEachSourceInTurn(const std::vector<ShownPicture>& pictures)
{
    SCOPED_TRACE(stretches(pictures));
    const std::size_t first = firstShowing(pictures, Shows::firstInput);
    const std::size_t second = firstShowing(pictures, Shows::secondInput, first);
    const std::size_t camera = firstShowing(pictures, Shows::other, second);
    EXPECT_LT(first, pictures.size()) << "the first input never showed";
    EXPECT_LT(second, pictures.size()) << "the second input never showed after the first";
    EXPECT_LT(camera, pictures.size()) << "the camera never showed after the second input";
    for (std::size_t i = first; i < pictures.size(); ++i)
        EXPECT_NE(shows(pictures[i]), Shows::black) << "a black picture at " << i;
    for (std::size_t i = second; i < pictures.size(); ++i)
        EXPECT_NE(shows(pictures[i]), Shows::firstInput) << "the first input back at " << i;
    for (std::size_t i = camera; i < pictures.size(); ++i)
        EXPECT_EQ(shows(pictures[i]), Shows::other) << "a card input after the cut to the camera, at " << i;
    // Each input's number moves on from picture to picture (a picture missed now and then is no
    // fault; one that goes back, or stands still over many pictures, is).
    std::optional<std::int64_t> last;
    int standing = 0;
    for (std::size_t i = first; i < camera && i < pictures.size(); ++i) {
        const auto& number = pictures[i].number;
        if (!number)
            continue;
        if (last && (*number < kSecondInputFrom) == (*last < kSecondInputFrom)) {
            EXPECT_GE(*number, *last) << "the number went back at " << i;
            standing = *number == *last ? standing + 1 : 0;
            EXPECT_LT(standing, 3) << "the picture stood still at " << i;
        }
        last = number;
    }
    return camera;
}

// When the camera's tone begins in a movie's sound, on its clock; none when it never sounds.
std::optional<double> toneBegins(const fs::path& movie)
{
    const auto audio = test::Ffprobe::stream(test::Ffprobe::read(movie), "audio");
    if (!audio.is_object())
        return std::nullopt;
    const int channels = audio.value("channels", 2);
    const double rate = std::stod(audio.value("sample_rate", "48000"));
    const double start = std::stod(audio.value("start_time", "0"));
    const std::vector<float> sound = test::Ffprobe::sound(movie);
    for (std::size_t i = 0; i < sound.size(); ++i)
        if (std::abs(sound[i]) > 0.05f)
            return start + double(i / std::size_t(channels)) / rate;
    return std::nullopt;
}

// Receives the NDI programme source on a thread of its own, as a receiver on the network would.
class NDIWatch {
public:
    NDIWatch() : receiver_(palomirndi_receiver_create(kNDIName, nullptr))
    {
        thread_ = std::thread([this] { receive(); });
    }
    ~NDIWatch()
    {
        running_ = false;
        thread_.join();
        palomirndi_receiver_release(receiver_);
    }
    std::vector<ShownPicture> pictures()
    {
        std::lock_guard guard(mutex_);
        return pictures_;
    }

private:
    void receive()
    {
        const auto began = std::chrono::steady_clock::now();
        while (running_) {
            PalomirPixelBuffer* frame = palomirndi_receiver_copy_frame(receiver_, 100);
            if (!frame)
                continue;
            const double at = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
            // Every other pixel is enough for levels and for the number's six-pixel blocks.
            const auto picture =
                ShownPicture::of(test::LumaPicture::of(*reinterpret_cast<const PixelBuffer*>(frame), 2), at);
            palomirpb_release(frame);
            std::lock_guard guard(mutex_);
            pictures_.push_back(picture);
        }
    }

    PalomirNDIReceiver* receiver_;
    std::atomic<bool> running_ {true};
    std::mutex mutex_;
    std::vector<ShownPicture> pictures_;
    std::thread thread_;
};

// Where the simulator's moving bar begins across a widget's picture, as a share of its width: the
// steepest rise along the middle row, where the bar stands out of the grey ramp.
double barOnScreen(QWidget& widget)
{
    const QImage image = widget.grab().toImage().convertToFormat(QImage::Format_Grayscale8);
    const std::uint8_t* row = image.constScanLine(image.height() / 2);
    const int reach = std::max(image.width() / 200, 1);
    int steepest = reach, rise = 0;
    for (int x = reach; x + reach < image.width(); ++x)
        if (row[x + reach] - row[x - reach] > rise) {
            rise = row[x + reach] - row[x - reach];
            steepest = x;
        }
    return double(steepest) / image.width();
}

// Where the simulator's bar begins in its picture numbered `number`, as a share of its width.
double barOfPicture(std::int64_t number)
{
    return double(number * 8 % test::SimFrameNumber::kInputWidth) / test::SimFrameNumber::kInputWidth;
}

// The picture a view last put on show, as it was handed to the view (a shrunk or converted
// picture's source), taken the moment the view puts it on show.
class LastShown {
public:
    explicit LastShown(PreviewView& view)
        : connection_(QObject::connect(&view, &PreviewView::presented, [this, &view] { picture_ = view.shownPicture(); }))
    {
    }
    ~LastShown() { QObject::disconnect(connection_); }
    LastShown(const LastShown&) = delete;
    LastShown& operator=(const LastShown&) = delete;

    std::optional<std::int64_t> number() const
    {
        return picture_ ? test::SimFrameNumber::read(test::LumaPicture::of(*picture_, 2)) : std::nullopt;
    }

private:
    PixelBufferRef picture_;
    QMetaObject::Connection connection_;
};

// The bar on a view's screen stands where the picture it shows has it.
void expectShowsItsPicture(QWidget& widget, const LastShown& shown, bool secondInput, const char* what)
{
    const auto number = shown.number();
    ASSERT_TRUE(number) << what << " showed no numbered picture";
    EXPECT_EQ(*number >= kSecondInputFrom, secondInput) << what << " shows picture " << *number;
    // Grabbing paints what is on show, and no new picture is taken meanwhile.
    EXPECT_NEAR(barOnScreen(widget), barOfPicture(*number), 0.02) << what;
}

class ProgrammeShowTest : public ::testing::Test {
protected:
    void SetUp() override { test::SimControl::reset(); }
    void TearDown() override { test::SimControl::reset(); }

    static void seedSettings(SettingsStore& settings, const test::NginxLivePeer& nginx)
    {
        settings.setInteger("channelCount", 3);
        settings.setInteger("codec", static_cast<std::int64_t>(RecordingCodec::proRes422LT));
        settings.setJSON("switcherChannels", nlohmann::json::array({0, 1, 2}));
        settings.setString(NDIOutputEngine::kSourceNameKey, kNDIName);
        const StreamDestination onNginx(UUID::random(), "nginx", nginx.liveURL(), true);
        StreamDestinationStore::resolved().save({onNginx});
        StreamKeys::store(kShowNginxKey, onNginx.id);
    }
};

TEST_F(ProgrammeShowTest, EachSourceCutToReachesTheRecordingTheStreamAndNDIWithItsSound)
{
    test::GStreamerCamera rtspCamera;
    PALOMIR_REQUIRE_GSTREAMER_CAMERA(rtspCamera);
    const test::NginxLivePeer nginx(PALOMIR_E2E_PEER_DIR);
    ASSERT_TRUE(nginx.started()) << "the nginx fixture did not start";
    test::StandardErrorCapture standardError;
    test::TestAppEnvironment environment(test::TestAppEnvironment::Clock::qt, test::TestAppEnvironment::Secrets::keyring,
                                         test::TestAppEnvironment::Streams::ffmpeg);
    PalomirDiagnostics::install();
    seedSettings(environment.settings(), nginx);
    // The card's inputs carry no sound: the programme is silent until the camera's tone.
    for (const auto& [index, offset] : {std::pair {0, 0LL}, std::pair {1, (long long)kSecondInputFrom}})
        test::SimControl::addDevice({{"topologicalID", 1},
                                     {"subDeviceIndex", index},
                                     {"displayName", "Sim In " + std::to_string(index + 1)},
                                     {"audio", false},
                                     {"numberOffset", offset}});
    environment.deckLinkProbes().devices = &RecorderEngine::scanDevices;
    environment.deckLinkProbes().driver = &palomirmc_driver_present;
    const std::string rtspAddress = rtspCamera.openURL("/h264aac");

    ApplicationShell shell(environment.environment());
    MainWindow& window = shell.showMainWindow();
    AppState& state = *shell.state();
    AppDelegate delegate(environment.environment().scheduler);
    TerminationSignals terminationSignals;
    shell.attachDelegate(delegate, terminationSignals);

    ASSERT_TRUE(test::runEventsUntil([&] { return state.capture().devices.get().size() == 2; }, kShowSettleLimit));
    state.channelSourcesControl().setChannelSources(
        {{0, VideoSource::deckLink(0)}, {1, VideoSource::deckLink(1)}, {2, VideoSource::rtsp(rtspAddress)}});
    ASSERT_TRUE(test::runEventsUntil(
        [&] {
            return state.capture().recorderState.get() == PALOMIR_RECORDER_READY && state.networkInputs().isRunning(2);
        },
        kShowSettleLimit))
        << state.capture().recorderMessage.get() << "\n"
        << standardError.text();

    // The switcher page and the multiview, as the operator has them.
    state.settings().tab.set(ContentTabs::Tab::streaming);
    auto& content = *qobject_cast<ContentView*>(window.centralWidget());
    ASSERT_TRUE(test::runEventsUntil(
        [&] { return qobject_cast<StreamingView*>(content.pageHost().page()) != nullptr; }, kShowSettleLimit));
    SwitcherView& switcher = *qobject_cast<StreamingView*>(content.pageHost().page())->switcher();
    QWidget* multiviewWindow = shell.openWindow("multiview");
    ASSERT_NE(multiviewWindow, nullptr);
    auto* multiview = multiviewWindow->findChild<MultiviewWindowView*>();
    ASSERT_NE(multiview, nullptr);

    QMenu& menu = *window.menu(MainWindow::Menu::switcher);
    QAction* cut = test::menuCommand(menu, "Cut");
    QAction* autoTake = test::menuCommand(menu, "Auto");
    ASSERT_TRUE(cut && autoTake);
    const auto command = [&menu](const char* title) {
        QAction* action = test::menuCommand(menu, title);
        ASSERT_NE(action, nullptr) << title;
        action->trigger();
    };
    NDIWatch ndi;
    command("Record All");
    ASSERT_TRUE(state.isoRecording().isRecording());
    state.switcherOperations().setPreview(Source::channel(0));
    cut->trigger();
    state.programmeOutputs().startProgramRecording();
    ASSERT_TRUE(state.programRecorder().isRecording()) << state.programRecorder().error().value_or("");
    state.programmeOutputs().startNDIOutput();
    command(StreamingControl::kGoLiveTitle);
    ASSERT_TRUE(test::runEventsUntil(
        [&] { return state.streamEngine().state().kind == StreamEngine::State::Kind::live; }, kShowSettleLimit))
        << state.streamEngine().state().message;
    const auto holdFor = [&](std::chrono::milliseconds length) {
        const auto until = std::chrono::steady_clock::now() + length;
        test::runEventsUntil([&] { return std::chrono::steady_clock::now() >= until; }, length + 1s);
    };
    holdFor(kShowFor);

    // A dissolve to the second input: the switcher's monitors and the multiview's tile of the
    // programme's channel show the same picture.
    state.switcherOperations().setPreview(Source::channel(1));
    autoTake->trigger();
    ASSERT_TRUE(test::runEventsUntil(
        [&] { return state.compositor().program == Source::channel(1) && !state.compositor().isTransitioning(); },
        kShowSettleLimit));
    holdFor(kShowFor);
    // Grabbed while the bars are well inside the ramp's dark part, where they stand out.
    MultiviewTile& tile = *multiview->grid().tiles().at(1);
    const LastShown onProgramme(*switcher.programmePane().findChild<PreviewView*>());
    const LastShown onPreview(*switcher.previewPane().findChild<PreviewView*>());
    const LastShown onTile(*tile.findChild<PreviewView*>());
    ASSERT_TRUE(test::runEventsUntil(
        [&] {
            const auto number = onProgramme.number();
            return number && barOfPicture(*number) > 0.2 && barOfPicture(*number) < 0.6 && onPreview.number() &&
                   onTile.number();
        },
        kShowSettleLimit));
    expectShowsItsPicture(switcher.programmePane(), onProgramme, true, "the programme monitor");
    expectShowsItsPicture(tile, onTile, true, "the multiview tile");
    // The dissolve left the first input on preview.
    ASSERT_EQ(state.compositor().preview, Source::channel(0));
    expectShowsItsPicture(switcher.previewPane(), onPreview, false, "the preview monitor");
    state.switcherOperations().setPreview(Source::channel(2));
    const std::uint64_t cameraCutAt = state.programRecorder().framesWritten();
    cut->trigger();
    holdFor(kShowFor + 1s);

    // The operator ends the outputs and the take, then quits.
    command(StreamingControl::kStopStreamTitle);
    state.programRecorder().stop();
    state.ndiOutput().stop();
    command("Stop All Recording");
    // Once the take has ended, each channel's count is final.
    ASSERT_TRUE(test::runEventsUntil(
        [&] { return !state.isoRecording().isRecording() && !state.isoRecording().isFinishing(); }, kShowSettleLimit));
    std::uint64_t framesSaid[3];
    for (int channel = 0; channel < 3; ++channel)
        framesSaid[channel] = state.isoRecording().channelFramesWritten(channel);
    std::raise(SIGTERM);
    QApplication::exec();

    const fs::path programme = fs::path(state.capture().destination.get());
    fs::path programmeFile;
    for (const auto& entry : fs::directory_iterator(programme))
        if (entry.path().filename().string().starts_with("Programme"))
            programmeFile = entry.path();
    ASSERT_FALSE(programmeFile.empty());

    const auto recorded = ShownPicture::inMovie(programmeFile);
    std::cout << "[ e2e ] programme recording: " << stretches(recorded) << "\n";
    const std::size_t recordedCamera = expectEachSourceInTurn(recorded);
    // The cut shows in the file within two pictures of when the operator made it.
    EXPECT_NEAR(double(recordedCamera), double(cameraCutAt), 2.0);
    const auto recordedTone = toneBegins(programmeFile);
    ASSERT_TRUE(recordedTone.has_value()) << "the camera's tone is not in the programme recording";
    ASSERT_LT(recordedCamera, recorded.size());
    std::cout << "[ e2e ] recording: camera picture at " << recorded[recordedCamera].time << " s, its tone at "
              << *recordedTone << " s\n";
    EXPECT_NEAR(*recordedTone, recorded[recordedCamera].time, 0.1);

    const auto streamed = ShownPicture::inMovie(nginx.recording(kShowNginxKey));
    std::cout << "[ e2e ] stream: " << stretches(streamed) << "\n";
    const std::size_t streamedCamera = expectEachSourceInTurn(streamed);
    const auto streamedTone = toneBegins(nginx.recording(kShowNginxKey));
    ASSERT_TRUE(streamedTone.has_value()) << "the camera's tone is not in the stream";
    ASSERT_LT(streamedCamera, streamed.size());
    std::cout << "[ e2e ] stream: camera picture at " << streamed[streamedCamera].time << " s, its tone at "
              << *streamedTone << " s\n";
    EXPECT_NEAR(*streamedTone, streamed[streamedCamera].time, 0.1);

    const auto sentOverNDI = ndi.pictures();
    std::cout << "[ e2e ] NDI: " << stretches(sentOverNDI) << "\n";
    expectEachSourceInTurn(sentOverNDI);

    // Each input's tile counted the pictures its file holds.
    const struct {
        int channel;
        std::string start;
    } takes[] = {{0, "Channel 1 Sim In 1"}, {1, "Channel 2 Sim In 2"}, {2, "Channel 3"}};
    for (const auto& take : takes) {
        SCOPED_TRACE(take.start);
        fs::path file;
        for (const auto& entry : fs::directory_iterator(programme))
            if (entry.path().filename().string().starts_with(take.start))
                file = entry.path();
        ASSERT_FALSE(file.empty());
        EXPECT_EQ(std::to_string(framesSaid[take.channel]),
                  test::Ffprobe::stream(test::Ffprobe::read(file), "video").value("nb_read_packets", ""));
    }
}

} // namespace
} // namespace palomir
