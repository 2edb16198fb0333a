// The switcher's operations and the programme frame loop on the state built headless. What is on
// air is told from the rendered programme: a 16:9 synthetic USB device fills the canvas, a 4:3 one
// leaves black pillar bars, slides are solid-colour pictures and clips are made by ffmpeg here.
#include "Core/AppState.h"
#include "Core/ChannelSourcesControl.h"
#include "Core/SettingsReader.h"
#include "Core/ProgrammeFrameLoop.h"
#include "Core/SwitcherOperations.h"
#include "Engines/Capture/CameraCaptureHub.h"
#include "Engines/Program/ClipMix.h"
#include "Engines/Program/NDIOutputEngine.h"
#include "Engines/Program/ProgramAudio.h"
#include "Engines/Program/ProgramCompositor.h"
#include "Engines/Program/ProgramRecorder.h"
#include "Engines/Program/ProgramSourceAudio.h"
#include "Models/MediaSlotStore.h"
#include "PixelBuffer/PixelBuffer.h"
#include "TestSupport/App/HeldRenderer.h"
#include "TestSupport/App/TestAppEnvironment.h"
#include "TestSupport/Ffprobe.h"
#include "TestSupport/MainLoop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

namespace palomir {
namespace {

using namespace std::chrono_literals;
using Source = ProgramCompositor::Source;
using Role = MediaSlot::Role;
using Media = CapturePermissions::Media;
namespace fs = std::filesystem;

// What a programme picture shows, told from three points: the left edge and the centre.
enum class Shows { black, wide, pillarBoxed, red, blue, other };

std::string name(Shows shows)
{
    constexpr const char* names[] = {"black", "wide", "pillar-boxed", "red", "blue", "other"};
    return names[static_cast<int>(shows)];
}

struct BGRA {
    int b, g, r, a;
};

BGRA pixel(const PixelBuffer& picture, std::uint32_t x, std::uint32_t y)
{
    const std::uint8_t* p = picture.row(y) + 4 * x;
    return {p[0], p[1], p[2], p[3]};
}

bool isBlack(BGRA p) { return p.r < 8 && p.g < 8 && p.b < 8; }

Shows classify(const PixelBufferRef& picture)
{
    if (!picture)
        return Shows::other;
    const std::uint32_t w = picture->width(), h = picture->height();
    const BGRA edge = pixel(*picture, 4, h / 2);
    const BGRA centre = pixel(*picture, w / 2, h / 2);
    if (centre.r > 200 && centre.g < 40 && centre.b < 40)
        return Shows::red;
    if (centre.b > 200 && centre.g < 40 && centre.r < 40)
        return Shows::blue;
    if (isBlack(edge) && isBlack(centre))
        return Shows::black;
    bool edgeBlack = true;
    for (std::uint32_t y = 0; y < h; y += 8)
        edgeBlack = edgeBlack && isBlack(pixel(*picture, 4, y));
    return edgeBlack ? Shows::pillarBoxed : Shows::wide;
}

// Runs an ffmpeg command line; whether it made `file`.
bool ffmpeg(const std::string& arguments, const fs::path& file)
{
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y " + arguments + " '" + file.string() + "'";
    return std::system(command.c_str()) == 0 && fs::exists(file);
}

class SwitcherTest : public ::testing::Test {
protected:
    explicit SwitcherTest(test::TestAppEnvironment::Clock clock = test::TestAppEnvironment::Clock::qt)
        : environment_(clock)
    {
    }

    AppState& state() { return environment_.state(); }
    SwitcherOperations& switcher() { return state().switcherOperations(); }
    ProgramCompositor& compositor() { return state().compositor(); }

    // Chooses the slot's file and waits for its copy into the slide store.
    void loadSlide(const fs::path& file, std::int64_t index)
    {
        switcher().setSlide(file, index);
        ASSERT_TRUE(test::runEventsUntil([&] { return !state().switcher().loadingSlots.get().contains(index); }));
    }

    // A 16:9 device on channel 0 and a 4:3 one on channel 1, both delivering pictures, on a small
    // canvas.
    void assignCameras()
    {
        auto& permissions = environment_.capture().syntheticPermissions();
        permissions.setStatus(Media::camera, CapturePermissions::Status::authorised);
        SyntheticCaptureBackend::VideoDevice wide;
        wide.info = {"usb-wide", "Wide", "Acme", "1", false};
        SyntheticCaptureBackend::VideoDevice square = wide;
        square.info.id = "usb-square";
        square.info.name = "Square";
        square.width = 240;
        environment_.capture().connect(wide);
        environment_.capture().connect(square);
        state().cameraInputs().refreshDevices();
        state().channelSourcesControl().setChannelSources(
            {{0, VideoSource::camera("usb-wide")}, {1, VideoSource::camera("usb-square")}});
        compositor().canvas = {320, 180};
        ASSERT_TRUE(test::runEventsUntil([&] {
            return state().cameraInputs().frame("usb-wide") && state().cameraInputs().frame("usb-square");
        }));
    }

    // One frame of the loop, waited for until its pictures are back; its programme.
    PixelBufferRef tickDrawn(std::int64_t periods = 1)
    {
        std::optional<PixelBufferRef> made;
        state().programmeFrameLoop().canvasTick(periods, [&](PixelBufferRef program) { made = program; });
        EXPECT_TRUE(test::pumpUntil([&] { return made.has_value(); })) << "the frame never came back";
        return made.value_or(nullptr);
    }
    // Until the frames asked for are back.
    bool framesBack()
    {
        return test::pumpUntil([&] { return !compositor().isRendering(); });
    }
    Shows programShows() { return classify(tickDrawn()); }
    Shows previewShows()
    {
        tickDrawn();
        return classify(state().canvasPreview().latest());
    }

    fs::path picture(const std::string& colour, const std::string& fileName = "")
    {
        const fs::path file = environment_.home() / (fileName.empty() ? colour + ".png" : fileName);
        EXPECT_TRUE(ffmpeg("-f lavfi -i color=c=" + colour + ":s=64x36 -frames:v 1", file));
        return file;
    }

    std::int64_t lastSlot() { return state().switcher().mediaSlots.get().back().index; }

    test::TestAppEnvironment environment_;
};

class SwitcherManualClockTest : public SwitcherTest {
protected:
    SwitcherManualClockTest() : SwitcherTest(test::TestAppEnvironment::Clock::manual) {}
};

TEST_F(SwitcherManualClockTest, SourcesAndSeedingFollowTheActiveChannels)
{
    // No active channel: seeding changes neither list nor buses.
    switcher().seedSwitcherIfNeeded();
    EXPECT_TRUE(state().switcher().switcherChannels.get().empty());
    EXPECT_EQ(compositor().program, Source::black());
    EXPECT_EQ(compositor().preview, Source::black());
    EXPECT_EQ(switcher().switcherSources(), (std::vector<Source> {Source::black()}));

    // One channel over black goes on both buses, and the list is stored.
    state().channelSourcesControl().setChannelSources({{2, VideoSource::camera("usb-a")}});
    switcher().seedSwitcherIfNeeded();
    EXPECT_EQ(state().switcher().switcherChannels.get(), (std::vector<int> {2}));
    EXPECT_EQ(compositor().program, Source::channel(2));
    EXPECT_EQ(compositor().preview, Source::channel(2));
    EXPECT_EQ(state().settings().reader.integerList(SwitcherOperations::kChannelsSettingsKey),
              (std::vector<std::int64_t> {2}));

    // A channel that lost its source is left out; black always ends the list.
    state().channelSourcesControl().setChannelSources(
        {{0, VideoSource::camera("usb-a")}, {2, VideoSource::camera("usb-b")}});
    switcher().addSwitcherChannel(5);
    switcher().addSwitcherChannel(0);
    switcher().addSwitcherChannel(0);
    EXPECT_EQ(switcher().switcherSources(),
              (std::vector<Source> {Source::channel(2), Source::channel(0), Source::black()}));
    switcher().setMainChannel(0);
    EXPECT_EQ(state().switcher().switcherChannels.get(), (std::vector<int> {0, 2, 5}));
    // Removing the channel on both buses puts black there.
    switcher().removeSwitcherChannel(2);
    EXPECT_EQ(state().switcher().switcherChannels.get(), (std::vector<int> {0, 5}));
    EXPECT_EQ(compositor().program, Source::black());
    EXPECT_EQ(compositor().preview, Source::black());
    EXPECT_EQ(state().settings().reader.integerList(SwitcherOperations::kChannelsSettingsKey),
              (std::vector<std::int64_t> {0, 5}));
}

// Seeding runs each time the Switcher page is shown: a programme something carries, and a Black
// the operator chose, stay as they are.
TEST_F(SwitcherManualClockTest, SeedingLeavesAProgrammeOnAirOrChosenAlone)
{
    state().channelSourcesControl().setChannelSources({{2, VideoSource::camera("usb-a")}});
    environment_.ndiRuntime = true;
    auto connectPanels = [&](int count) {
        ATEMSwitcherEmulator::Status panels;
        panels.connectedPanels = count;
        state().surfaces().atemPanelStatus.set(panels);
    };
    struct Carrier {
        const char* name;
        std::function<void()> start;
        std::function<void()> stop;
    };
    const std::vector<Carrier> carriers {
        {"programme recording",
         [&] {
             state().programRecorder().start(environment_.home(), "programme", 4, 0, {64, 36}, 25, false);
             ASSERT_TRUE(state().programRecorder().isRecording()) << state().programRecorder().error().value_or("");
         },
         [&] { state().programRecorder().stop(); }},
        {"NDI output",
         [&] {
             state().ndiOutput().start();
             ASSERT_TRUE(state().ndiOutput().isRunning()) << state().ndiOutput().error().value_or("");
         },
         [&] { state().ndiOutput().stop(); }},
        {"ATEM panel", [&] { connectPanels(1); }, [&] { connectPanels(0); }},
    };
    for (const Carrier& carrier : carriers) {
        SCOPED_TRACE(carrier.name);
        ASSERT_NO_FATAL_FAILURE(carrier.start());
        switcher().seedSwitcherIfNeeded();
        EXPECT_EQ(compositor().program, Source::black());
        EXPECT_EQ(compositor().preview, Source::black());
        EXPECT_EQ(state().switcher().switcherChannels.get(), (std::vector<int> {2})) << "the list is still filled";
        carrier.stop();
    }

    // The first ATEM panel to connect is not counted: it gets sources on its buses.
    connectPanels(1);
    switcher().seedForFirstAtemPanel();
    EXPECT_EQ(compositor().program, Source::channel(2));
    connectPanels(0);

    // The operator cuts to Black and lines Black up: both stay.
    switcher().setPreview(Source::black());
    switcher().cutToPreview();
    switcher().setPreview(Source::black());
    switcher().seedSwitcherIfNeeded();
    EXPECT_EQ(compositor().program, Source::black());
    EXPECT_EQ(compositor().preview, Source::black());
}

TEST_F(SwitcherManualClockTest, StoredChannelsAreRestoredAtStartUp)
{
    SettingsReader(environment_.settings()).setIntegerList(SwitcherOperations::kChannelsSettingsKey, {3, 1});
    EXPECT_EQ(state().switcher().switcherChannels.get(), (std::vector<int> {3, 1}));
}

TEST_F(SwitcherTest, CutHotTakeAndAutoTakeChangeWhatIsOnAir)
{
    assignCameras();
    switcher().seedSwitcherIfNeeded();
    switcher().addSwitcherChannel(1);
    compositor().preview = Source::channel(1);
    EXPECT_EQ(name(programShows()), name(Shows::wide));
    EXPECT_EQ(name(previewShows()), name(Shows::pillarBoxed));

    switcher().cutToPreview();
    EXPECT_EQ(name(programShows()), name(Shows::pillarBoxed));
    EXPECT_EQ(name(previewShows()), name(Shows::wide));

    switcher().hotTakeToProgram(Source::black());
    EXPECT_EQ(name(programShows()), name(Shows::black));
    EXPECT_EQ(compositor().preview, Source::channel(0));
    switcher().hotTakeToProgram(Source::channel(1));

    // The auto take runs over the transition time in the loop's frames, then the buses swap and
    // the sound is settled.
    switcher().setTransitionSeconds(0.2);
    switcher().autoTake();
    EXPECT_TRUE(state().programmeFrameLoop().wasTransitioning());
    auto& loop = state().programmeFrameLoop();
    loop.canvasTick(2); // 0.08 s
    EXPECT_TRUE(compositor().isTransitioning());
    loop.canvasTick(3); // 0.2 s
    EXPECT_EQ(compositor().program, Source::channel(0));
    EXPECT_EQ(compositor().preview, Source::channel(1));
    EXPECT_FALSE(loop.wasTransitioning());
    EXPECT_EQ(name(programShows()), name(Shows::wide));
}

TEST_F(SwitcherManualClockTest, TheLoopRunsUntilNothingNeedsItAndAFrameNeedsNoView)
{
    auto& loop = state().programmeFrameLoop();
    compositor().canvas = {64, 36};
    loop.startCanvas();
    environment_.manualScheduler().advance(0ns);
    ASSERT_TRUE(framesBack());
    ASSERT_TRUE(state().canvasProgram().latest());
    ASSERT_TRUE(state().canvasPreview().latest());
    const auto first = state().canvasProgram().latest();
    loop.startCanvas();
    environment_.manualScheduler().advance(0ns);
    ASSERT_TRUE(framesBack());
    EXPECT_EQ(state().canvasProgram().latest().get(), first.get()) << "a second start makes no frame";
    environment_.manualScheduler().advance(40ms);
    ASSERT_TRUE(framesBack());
    EXPECT_NE(state().canvasProgram().latest().get(), first.get());

    // A connected panel keeps it running.
    ATEMSwitcherEmulator::Status panels;
    panels.connectedPanels = 1;
    state().surfaces().atemPanelStatus.set(panels);
    loop.stopCanvas();
    EXPECT_TRUE(loop.isRunning());
    state().surfaces().atemPanelStatus.set({});

    // So does a programme recording.
    state().programRecorder().start(environment_.home(), "programme", 4, 0, {64, 36}, 25, false);
    ASSERT_TRUE(state().programRecorder().isRecording()) << state().programRecorder().error().value_or("");
    EXPECT_TRUE(loop.isOnAir());
    loop.stopCanvas();
    EXPECT_TRUE(loop.isRunning());
    state().programRecorder().stop();

    state().programAudio().startSynthetic();
    ASSERT_TRUE(state().programAudio().syntheticRunning());
    loop.stopCanvas();
    EXPECT_FALSE(loop.isRunning());
    EXPECT_FALSE(state().programAudio().syntheticRunning());
    ASSERT_TRUE(framesBack());
    const auto last = state().canvasProgram().latest();
    environment_.manualScheduler().advance(1s);
    ASSERT_TRUE(framesBack());
    EXPECT_EQ(state().canvasProgram().latest().get(), last.get());
}

// The main thread never waits for the drawing. While the render thread is held, each frame steps
// the switcher and returns; the first is drawn once the thread goes on, and the frames stepped
// meanwhile make one more frame carrying all their periods: the outputs get both in order, and the
// programme recording puts the second where the last of them falls, in real time.
TEST_F(SwitcherTest, FramesSteppedWhileTheDrawingIsHeldComeOutInOrderOnTheirPeriods)
{
    test::HeldRenderer renderer;
    environment_.environment().programmeRenderer = renderer.executor();
    compositor().canvas = {64, 36};
    state().programRecorder().start(environment_.home(), "held", 4, 0, {64, 36}, 25, false);
    ASSERT_TRUE(state().programRecorder().isRecording()) << state().programRecorder().error().value_or("");
    compositor().preview = Source::channel(0);
    compositor().transitionSeconds = 1;
    compositor().startTransition();

    auto& loop = state().programmeFrameLoop();
    std::vector<std::pair<int, PixelBufferRef>> made;
    for (int frame = 1; frame <= 3; ++frame)
        loop.canvasTick(frame, [&made, frame](PixelBufferRef program) { made.emplace_back(frame, program); });
    EXPECT_NEAR(compositor().transition(), 6.0 / 25, 1e-9) << "the switcher steps with every frame";
    EXPECT_TRUE(compositor().isRendering());
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(made.empty());
    EXPECT_EQ(state().programRecorder().framesWritten(), 0u);

    renderer.release();
    ASSERT_TRUE(test::pumpUntil([&] { return made.size() == 3 && !compositor().isRendering(); }));
    ASSERT_EQ(made[0].first, 1);
    ASSERT_EQ(made[1].first, 2);
    ASSERT_EQ(made[2].first, 3);
    ASSERT_TRUE(made[0].second && made[1].second);
    EXPECT_NE(made[0].second.get(), made[1].second.get());
    EXPECT_EQ(made[1].second.get(), made[2].second.get()) << "the frames stepped meanwhile make one";
    EXPECT_EQ(state().canvasProgram().latest().get(), made[2].second.get());
    EXPECT_EQ(state().programRecorder().framesWritten(), 2u);

    state().programRecorder().shutDown();
    ASSERT_TRUE(state().programRecorder().currentFile());
    const auto packets = test::Ffprobe::packets(environment_.home() / *state().programRecorder().currentFile(), "video");
    std::vector<double> times;
    for (const auto& packet : packets)
        times.push_back(std::stod(packet.value("pts_time", "-1")));
    std::sort(times.begin(), times.end());
    // Frames 1 … 3 carried 1, 2 and 3 periods: the second picture lies 5 periods after the first.
    EXPECT_EQ(times, (std::vector<double> {0.0, 0.2})) << packets.dump();
}

TEST_F(SwitcherTest, TheNDIOutputKeepsTheLoopRunning)
{
    environment_.ndiRuntime = true;
    auto& loop = state().programmeFrameLoop();
    loop.startCanvas();
    state().ndiOutput().start();
    ASSERT_TRUE(state().ndiOutput().isRunning()) << state().ndiOutput().error().value_or("");
    EXPECT_TRUE(loop.isOnAir());
    loop.stopCanvas();
    EXPECT_TRUE(loop.isRunning());
    state().ndiOutput().stop();
    loop.stopCanvas();
    EXPECT_FALSE(loop.isRunning());
}

TEST_F(SwitcherManualClockTest, MediaSlotsAreNumberedNamedAndStored)
{
    state().switcher().mediaSlots.set({});
    switcher().addMediaSlot();
    ASSERT_EQ(state().switcher().mediaSlots.get().size(), 1u);
    EXPECT_EQ(state().switcher().mediaSlots.get()[0].index, 1);
    EXPECT_EQ(state().switcher().mediaSlots.get()[0].name, "Slide 1");
    switcher().addMediaSlot();
    switcher().addMediaSlot(); // 3
    switcher().addMediaSlot(); // 4
    switcher().addMediaSlot(); // 5
    switcher().removeMediaSlot(3);
    switcher().removeMediaSlot(4);
    switcher().addMediaSlot();
    EXPECT_EQ(lastSlot(), 6);

    // A file renames "Slide n" after itself, but keeps a name the operator chose.
    loadSlide(picture("red", "Lower third.png"), 1);
    auto slotList = state().switcher().mediaSlots.get();
    slotList[1].name = "Sponsor";
    state().switcher().mediaSlots.set(slotList);
    loadSlide(picture("blue"), 2);
    const auto& now = state().switcher().mediaSlots.get();
    EXPECT_EQ(now[0].name, "Lower third");
    EXPECT_EQ(now[1].name, "Sponsor");
    EXPECT_EQ(now[1].fileName, "slot-2.png");

    // Every change reaches slots.json, written off the main thread.
    switcher().setSlideRole(Role::overlay, 2);
    const auto stored = [&] { return MediaSlotStore(state().slideStore().directory()).load(); };
    EXPECT_TRUE(test::runEventsUntil([&] { return stored() == state().switcher().mediaSlots.get(); }));
    EXPECT_EQ(stored(), state().switcher().mediaSlots.get());
    EXPECT_EQ(stored()[1].role, Role::overlay);
    ASSERT_EQ(switcher().overlaySlots().size(), 1u);
    EXPECT_EQ(switcher().overlaySlots()[0].index, 2);
}

// A slot's picture is decoded once per file it is given: a refresh asks nothing of the disk, so a
// file changed behind the application's back shows at its next start, and one given through the
// slot under the same name shows once decoded.
TEST_F(SwitcherManualClockTest, SlidePicturesAreDecodedOncePerFileTheSlotIsGiven)
{
    loadSlide(picture("red"), 1);
    // Decoded off the main thread: none until the decode has come back, which the switcher tells.
    const auto changes = state().switcher().changeGeneration();
    EXPECT_FALSE(switcher().slideImage(1));
    ASSERT_TRUE(test::runEventsUntil([&] { return state().switcher().changeGeneration() > changes; }));
    const auto first = switcher().slideImage(1);
    ASSERT_TRUE(first);
    EXPECT_EQ(switcher().slideImage(1).get(), first.get());
    EXPECT_EQ(name(classify(first)), name(Shows::red));

    const fs::path stored = state().slideStore().directory() / "slot-1.png";
    fs::copy_file(picture("blue"), stored, fs::copy_options::overwrite_existing);
    fs::last_write_time(stored, fs::last_write_time(stored) + 2s);
    for (int refresh = 0; refresh < 20; ++refresh) {
        test::runEventsOnce();
        ASSERT_EQ(switcher().slideImage(1).get(), first.get()) << "refresh " << refresh << " read the file again";
    }

    loadSlide(picture("blue"), 1);
    ASSERT_TRUE(test::runEventsUntil([&] {
        const auto shown = switcher().slideImage(1);
        return shown && shown.get() != first.get();
    }));
    const auto second = switcher().slideImage(1);
    ASSERT_TRUE(second);
    EXPECT_EQ(name(classify(second)), name(Shows::blue));
    EXPECT_EQ(state().switcher().mediaSlots.get()[0].fileName, "slot-1.png");
    EXPECT_FALSE(switcher().slideImage(2)); // an empty slot
    EXPECT_FALSE(switcher().slideImage(99));
}

TEST_F(SwitcherManualClockTest, OverlaysToggleFadeAndCut)
{
    loadSlide(picture("red"), 1);
    switcher().setSlideRole(Role::overlay, 1);
    auto slotList = state().switcher().mediaSlots.get();
    slotList[0].panelKey = 2;
    state().switcher().mediaSlots.set(slotList);

    switcher().toggleOverlay(1);
    EXPECT_EQ(state().switcher().panelKeyLogicalOn, (std::set<std::int64_t> {2}));
    EXPECT_EQ(compositor().overlayLayers().at(1).target, 1);
    switcher().toggleOverlay(1);
    EXPECT_TRUE(state().switcher().panelKeyLogicalOn.empty());
    EXPECT_EQ(compositor().overlayLayers().at(1).target, 0);

    // A role change away from overlay takes the layer down at once.
    switcher().toggleOverlay(1);
    switcher().setSlideRole(Role::fullScreen, 1);
    EXPECT_EQ(compositor().overlayLayers().count(1), 0u);

    // In cut mode the fade time is only remembered; leaving cut mode uses it, at least 0.1 s.
    switcher().setOverlayIsCut(true);
    EXPECT_TRUE(switcher().overlayIsCut());
    switcher().setOverlaySeconds(2.5);
    EXPECT_EQ(compositor().overlaySeconds, 0);
    EXPECT_EQ(switcher().overlaySeconds(), 2.5);
    switcher().setOverlayIsCut(false);
    EXPECT_EQ(compositor().overlaySeconds, 2.5);
    EXPECT_FALSE(switcher().overlayIsCut());
    switcher().setOverlayIsCut(true);
    switcher().setOverlaySeconds(0.02);
    switcher().setOverlayIsCut(false);
    EXPECT_EQ(compositor().overlaySeconds, SwitcherOperations::kShortestOverlayFade);
    EXPECT_TRUE(switcher().overlayIsCut());
}

// A chosen file is copied on the blocking pool: the slot is loading until the copy ends and only
// then takes the file. A second choice while it loads is ignored; a copy that fails raises the alert
// and leaves the slot as it was; a slot removed meanwhile leaves no copy behind.
TEST_F(SwitcherManualClockTest, AChosenFileIsCopiedOffTheMainThreadWhileTheSlotShowsItLoads)
{
    const auto& loading = state().switcher().loadingSlots;
    switcher().setSlide(picture("red", "Lower third.png"), 1);
    switcher().setSlide(picture("blue"), 1);
    EXPECT_EQ(loading.get(), (std::set<std::int64_t> {1}));
    EXPECT_FALSE(state().switcher().mediaSlots.get()[0].fileName) << "the file is taken when the copy ends";
    ASSERT_TRUE(test::runEventsUntil([&] { return loading.get().empty(); }));
    EXPECT_EQ(state().switcher().mediaSlots.get()[0].fileName, "slot-1.png");
    EXPECT_EQ(state().switcher().mediaSlots.get()[0].name, "Lower third");
    ASSERT_TRUE(test::runEventsUntil([&] { return switcher().slideImage(1).get() != nullptr; }));
    EXPECT_EQ(name(classify(switcher().slideImage(1))), name(Shows::red));

    switcher().setSlide(state().slideStore().directory() / "missing.png", 1);
    ASSERT_TRUE(test::runEventsUntil([&] { return loading.get().empty(); }));
    ASSERT_EQ(state().settings().errorAlerts.get().size(), 1u);
    EXPECT_NE(state().settings().errorAlerts.get().front().find("cannot copy file"), std::string::npos);
    EXPECT_EQ(state().switcher().mediaSlots.get()[0].fileName, "slot-1.png");

    switcher().setSlide(picture("blue"), 2);
    switcher().removeMediaSlot(2);
    ASSERT_TRUE(test::runEventsUntil([&] { return loading.get().empty(); }));
    EXPECT_TRUE(test::runEventsUntil([&] { return !fs::exists(state().slideStore().directory() / "slot-2.png"); }));
}

// A removed slot's file is deleted off the main thread, in order behind a copy the disk holds (here
// a copy from a pipe nothing has written to yet); then a later slot of the same index keeps its own.
TEST_F(SwitcherManualClockTest, ARemovedSlotsFileGoesOffTheMainThreadBehindTheCopiesAskedBefore)
{
    loadSlide(picture("red"), 4);
    const fs::path removedFile = state().slideStore().directory() / "slot-4.png";
    ASSERT_TRUE(fs::exists(removedFile));
    const fs::path held = environment_.home() / "held.png";
    ASSERT_EQ(::mkfifo(held.c_str(), 0600), 0);
    switcher().setSlide(held, 1);
    switcher().removeMediaSlot(4);
    EXPECT_EQ(lastSlot(), 3);
    EXPECT_TRUE(fs::exists(removedFile)) << "deleted on the main thread, ahead of the held copy";

    switcher().addMediaSlot();
    ASSERT_EQ(lastSlot(), 4);
    switcher().setSlide(picture("blue"), 4);
    // The writer's end opened and closed: the pipe's copy ends (refused, as it is no file).
    {
        std::ofstream writer(held);
    }
    const auto& loading = state().switcher().loadingSlots;
    ASSERT_TRUE(test::runEventsUntil([&] { return loading.get().empty(); }));
    EXPECT_EQ(state().switcher().mediaSlots.get().back().fileName, "slot-4.png");
    ASSERT_TRUE(fs::exists(removedFile)) << "the new slot's file went with the removed slot's";
    ASSERT_TRUE(test::runEventsUntil([&] { return switcher().slideImage(4).get() != nullptr; }));
    EXPECT_EQ(name(classify(switcher().slideImage(4))), name(Shows::blue));
}

// A list file that cannot be written (a folder stands in its place): the operator is told, and the
// list in memory stays as set.
TEST_F(SwitcherManualClockTest, ASlotListThatCannotBeSavedRaisesTheAlert)
{
    const fs::path list = state().slideStore().listURL();
    fs::remove(list);
    fs::create_directory(list);
    switcher().addMediaSlot();
    EXPECT_EQ(state().switcher().mediaSlots.get().size(), 5u);
    // The write fails off the main thread; the alert follows.
    test::runEventsUntil([&] { return !state().settings().errorAlerts.get().empty(); });
    ASSERT_EQ(state().settings().errorAlerts.get().size(), 1u);
    EXPECT_NE(state().settings().errorAlerts.get().front().find("cannot write the slot list"), std::string::npos);
}

// The clip tests read one 2 s movie of moving picture and sound.
class SwitcherClipTest : public SwitcherTest {
protected:
    void SetUp() override
    {
        clip_ = environment_.home() / "clip.mov";
        ASSERT_TRUE(ffmpeg("-f lavfi -i testsrc2=size=160x90:rate=25:duration=2 -f lavfi -i sine=d=2 "
                           "-c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a pcm_s16le",
                           clip_));
        compositor().canvas = {160, 90};
        loadSlide(clip_, 1);
        switcher().setSlideRole(Role::video, 1);
        ASSERT_TRUE(test::runEventsUntil([&] { return clip() && clip()->isReady(); }));
    }

    std::shared_ptr<VideoClip> clip()
    {
        const auto& clips = state().switcher().clips.get();
        auto found = clips.find(1);
        return found == clips.end() ? nullptr : found->second;
    }

    // Frames of the loop, one period each, until `done` or 5 s of clip time.
    bool tickUntil(const std::function<bool()>& done)
    {
        for (int frame = 0; frame < 125; ++frame) {
            state().programmeFrameLoop().canvasTick(1);
            if (done())
                return true;
            test::runEventsUntil([] { return false; }, 40ms);
        }
        return false;
    }

    fs::path clip_;
};

TEST_F(SwitcherClipTest, ACutStartsAReadyClipAndAnEndedClipDissolvesOnceThenCues)
{
    compositor().preview = Source::slot(1);
    compositor().program = Source::black();
    switcher().cutToPreview();
    EXPECT_EQ(clip()->transport(), VideoClip::Transport::playing);
    ASSERT_TRUE(tickUntil([&] { return clip()->position() > 0.2; }));
    const double position = clip()->position();
    // Playing already: a cut back and forth does not restart it.
    switcher().cutToPreview();
    switcher().cutToPreview();
    EXPECT_GE(clip()->position(), position);

    switcher().setTransitionSeconds(0.4);
    auto& loop = state().programmeFrameLoop();
    const auto noticesBefore = state().switcher().changeGeneration();
    ASSERT_TRUE(tickUntil([&] { return clip()->transport() == VideoClip::Transport::ended; }));
    ASSERT_TRUE(tickUntil([&] { return !loop.pendingClipStops().empty(); }));
    const auto noticesAtEnd = state().switcher().changeGeneration();
    EXPECT_TRUE(compositor().isTransitioning());
    EXPECT_FALSE(loop.wasTransitioning());
    // The dissolve's frames raise no further notice.
    loop.canvasTick(3);
    EXPECT_EQ(state().switcher().changeGeneration(), noticesAtEnd);
    EXPECT_GT(noticesAtEnd, noticesBefore);
    ASSERT_TRUE(tickUntil([&] { return !compositor().isTransitioning(); }));
    loop.canvasTick(1);
    EXPECT_EQ(compositor().program, Source::black());
    EXPECT_TRUE(loop.pendingClipStops().empty());
    EXPECT_EQ(clip()->transport(), VideoClip::Transport::held);
    EXPECT_TRUE(test::runEventsUntil([&] { return clip()->position() == 0; }));
}

// Heard from the sound's side: a clip that ends on air begins the crossfade to the camera on
// preview once, and the crossfade then follows the dissolve to its end without starting over.
TEST_F(SwitcherClipTest, AClipEndingOnAirCrossfadesItsSoundOnceAlongTheDissolve)
{
    state().capture().channelSources.set({{0, VideoSource::ndi("STUDIO (Cam)")}});
    ASSERT_TRUE(state().streaming().followProgrammeAudio.get());
    switcher().setTransitionSeconds(0.4);
    switcher().playClipToAir(1, false);
    compositor().preview = Source::channel(0);
    ASSERT_TRUE(tickUntil([&] { return compositor().isTransitioning(); }));
    const ProgramSourceAudio& lanes = environment_.environment().sourceAudio;
    ASSERT_TRUE(lanes.crossfade().crossfading);
    EXPECT_EQ(lanes.crossfade().progress, 0);

    double heard = 0;
    int frames = 0;
    while (compositor().isTransitioning() && frames++ < 25) {
        state().programmeFrameLoop().canvasTick(1);
        const auto crossfade = lanes.crossfade();
        ASSERT_TRUE(crossfade.crossfading);
        if (compositor().isTransitioning()) {
            EXPECT_DOUBLE_EQ(crossfade.progress, compositor().transition()) << "frame " << frames;
            EXPECT_GT(crossfade.progress, heard) << "frame " << frames;
        }
        heard = crossfade.progress;
    }
    EXPECT_FALSE(compositor().isTransitioning());
    EXPECT_EQ(compositor().program, Source::channel(0));
    EXPECT_GE(heard, 0.85);
}

TEST_F(SwitcherClipTest, AClipTakenBackDuringItsDissolveIsLeftAlone)
{
    switcher().playClipToAir(1, false);
    EXPECT_EQ(compositor().program, Source::slot(1));
    EXPECT_EQ(clip()->transport(), VideoClip::Transport::playing);
    // Off air with a fade, then the T-bar pulls it back to programme before the fade ends.
    switcher().setTransitionSeconds(1);
    switcher().takeClipOffAir(1, true);
    EXPECT_EQ(state().programmeFrameLoop().pendingClipStops(), (std::set<int> {1}));
    state().programmeFrameLoop().canvasTick(5);
    compositor().setManualTransitionPosition(0);
    state().programmeFrameLoop().canvasTick(1);
    EXPECT_EQ(compositor().program, Source::slot(1));
    EXPECT_TRUE(state().programmeFrameLoop().pendingClipStops().empty());
    EXPECT_EQ(clip()->transport(), VideoClip::Transport::playing);

    // Off programme already: nothing.
    switcher().hotTakeToProgram(Source::black());
    switcher().takeClipOffAir(1, true);
    EXPECT_FALSE(compositor().isTransitioning());
    EXPECT_TRUE(state().programmeFrameLoop().pendingClipStops().empty());
}

// A removed slot's clip goes with it: a new slot that takes the same index shows no clip.
TEST_F(SwitcherClipTest, ASlotAddedAfterRemovingTheHighestVideoSlotHasNoClip)
{
    // Slot 1 is the highest once the default slots 2 … 4 are gone.
    for (std::int64_t index : {2, 3, 4})
        switcher().removeMediaSlot(index);
    switcher().playClipToAir(1, false);
    ASSERT_TRUE(tickUntil([&] { return clip()->current().has_value(); }));
    EXPECT_NE(name(classify(tickDrawn())), name(Shows::black));
    switcher().removeMediaSlot(1);
    EXPECT_FALSE(clip());
    switcher().addMediaSlot();
    EXPECT_EQ(lastSlot(), 1);
    compositor().program = Source::slot(1);
    EXPECT_EQ(name(programShows()), name(Shows::black));
}

} // namespace
} // namespace palomir
