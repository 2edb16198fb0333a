// The ATEM panel emulation on the state built headless: the requests, keyers and publications in
// virtual time, and the first and last panel, the programme bus and the panel traffic against the
// atem-connection client library playing a panel on loopback.
#include "Core/AppState.h"
#include "Core/AtemPanelGlue.h"
#include "Core/ChannelSourcesControl.h"
#include "Core/ControllerActions.h"
#include "Core/FramePresenter.h"
#include "Core/ProgrammeFrameLoop.h"
#include "Core/ProgrammeOutputs.h"
#include "Core/SwitcherOperations.h"
#include "Engines/Program/NDIOutputEngine.h"
#include "Engines/Program/ProgramCompositor.h"
#include "Models/MediaSlotStore.h"
#include "System/PalomirDiagnostics.h"
#include "TestSupport/App/AtemClientPanel.h"
#include "TestSupport/App/TestAppEnvironment.h"
#include "TestSupport/LoopbackUDPSocket.h"
#include "TestSupport/MainLoop.h"
#include "TestSupport/ModelFiles.h"
#include "TestSupport/StandardErrorCapture.h"
#include "TestSupport/MediaCore/FfmpegPictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace palomir {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Source = ProgramCompositor::Source;
using Role = MediaSlot::Role;
using Command = ATEMCommand;

// Three active channels offered in order; the camera list names channel 0 camera 2 and channel 1
// camera 1, channel 2 has no camera.
void threeChannels(AppState& state)
{
    // Three distinct sources, so a mix-up between channels shows as a wrong source and not as a
    // chance match.
    state.channelSourcesControl().setChannelSources({{0, VideoSource::camera("usb-a")},
                                                     {1, VideoSource::camera("usb-b")},
                                                     {2, VideoSource::camera("usb-c")}});
    // `channel` counts from zero here while `CameraVideo::channel` is given the number from one,
    // so channel 1 is passed on as 2.
    auto camera = [](const char* name, int channel) {
        Camera made;
        made.id = UUID::random();
        made.name = name;
        made.host = "127.0.0.1";
        made.video = CameraVideo::channel(channel + 1);
        return made;
    };
    // The position in this list is the camera number, and the order is crossed on purpose:
    // "Pulpit" comes first, so channel 1 is camera 1, and "Stage" comes second, so channel 0 is
    // camera 2. With equal orders a test could not tell a camera number from an input number.
    state.cameras().cameras.set({camera("Pulpit", 1), camera("Stage", 0)});
    // The order of these calls fixes the panels' input numbers: channel 0 becomes input 1, channel
    // 1 input 2 and channel 2 input 3. Input 0 is black. The expectations below rest on this shift
    // by one.
    for (int channel : {0, 1, 2})
        state.switcherOperations().addSwitcherChannel(channel);
}

// `index` names the slot in the compositor, while `key` is the number of the panel keyer mapped to
// it, so the two are kept different in most tests. Without a file the slot counts as empty and its
// key as no mapping.
MediaSlot slot(std::int64_t index, Role role, std::optional<std::int64_t> key, bool withFile = true)
{
    return MediaSlot(index, UUID::random(), "", withFile ? std::optional<std::string>("slot.png") : std::nullopt,
                     role, key);
}

// Requests, keyers and publishing in virtual time; the emulation is on but never started, so
// publications reach an emulator with no panels.
class AtemPanelGlueTest : public ::testing::Test {
protected:
    // The flag is set directly and the settings are never applied, so no socket is opened. It must
    // still be on, because with it off even a forced publication is dropped and the counts would
    // not move.
    AtemPanelGlueTest()
    {
        threeChannels(state());
        state().surfaces().atemPanelEnabled.set(true);
    }

    AppState& state() { return environment.state(); }
    AtemPanelGlue& glue() { return state().atemPanelGlue(); }
    ProgramCompositor& compositor() { return state().compositor(); }
    void apply(Command::Value value) { glue().apply({std::move(value)}); }
    // The keyer guard and the publication spacing are measured on this manual clock, so tests step
    // over or stay inside them exactly, without waiting.
    void advance(std::chrono::milliseconds by) { environment.manualScheduler().advance(by); }
    void setSlots(std::vector<MediaSlot> slotList) { state().switcher().mediaSlots.set(std::move(slotList)); }
    // The keyers a panel would light. This can differ from `isPanelKeyLive`, since keyer 1 without
    // a slot is lit by any visible overlay.
    std::set<int> lit() { return glue().atemSnapshot().keyersOnAir; }

    test::TestAppEnvironment environment;
};

TEST_F(AtemPanelGlueTest, TheSnapshotNamesSourcesByCameraNumberAndPosition)
{
    compositor().program = Source::channel(1);
    compositor().preview = Source::channel(2);
    const auto snapshot = glue().atemSnapshot();
    EXPECT_EQ(snapshot.program, 2);
    EXPECT_EQ(snapshot.preview, 3);
    // Channel 2 has no camera and falls back to its position, giving "Cam 3". Input 4, one past
    // the three channels, is still listed and named as black.
    const std::map<int, std::string> names {{0, "Black"}, {1, "Cam 2"}, {2, "Cam 1"}, {3, "Cam 3"}, {4, "Black"}};
    EXPECT_EQ(snapshot.sourceNames, names);
    // A slide is named by its slot index, 7, and not by the second argument, 5.
    EXPECT_EQ(glue().atemDisplayName(Source::slot(7), 5), "Slide 7");
}

TEST_F(AtemPanelGlueTest, ProgrammeRequestsTakeBlackAndIgnoreInputsBeyondTheSources)
{
    compositor().program = Source::channel(1);
    apply(Command::SetProgram {0});
    EXPECT_EQ(compositor().program, Source::black());
    EXPECT_FALSE(compositor().isTransitioning());

    apply(Command::SetProgram {2});
    EXPECT_EQ(compositor().program, Source::channel(1));
    // Steps past the spacing so that the publication below goes out and becomes the baseline.
    // Otherwise a change still held back from the requests above could be counted against the two
    // ignored ones.
    advance(100ms);
    glue().publishAtemState(false);
    const auto published = glue().publicationCount();
    // Input 5 would be channel 4, and only channels 0 to 2 are offered, so both buses must keep
    // what they had.
    apply(Command::SetProgram {5});
    apply(Command::SetPreview {5});
    EXPECT_EQ(compositor().program, Source::channel(1));
    EXPECT_EQ(compositor().preview, Source::black());
    EXPECT_EQ(glue().publicationCount(), published) << "nothing changed, so nothing new is published";

    apply(Command::SetPreview {3});
    EXPECT_EQ(compositor().preview, Source::channel(2));
    // A cut swaps the buses: programme channel 1 and preview channel 2 become programme channel 2
    // and preview channel 1.
    apply(Command::Cut {});
    EXPECT_EQ(compositor().program, Source::channel(2));
    EXPECT_EQ(compositor().preview, Source::channel(1));
}

TEST_F(AtemPanelGlueTest, TransitionRatesRoundToWholeSecondsFromOneToFive)
{
    // The expected values fit a division by 25 rounded to the nearest: 38 gives 1.52 and so 2, 63
    // gives 2.52 and so 3. Results outside the range are clamped, so 10 and -40 end at 1 and 200,
    // which gives 8, ends at 5.
    const std::pair<int, double> cases[] = {{10, 1}, {30, 1}, {38, 2}, {63, 3}, {200, 5}, {-40, 1}};
    for (auto [frames, seconds] : cases) {
        apply(Command::TransitionRate {frames});
        EXPECT_EQ(compositor().transitionSeconds, seconds) << frames << " frames";
    }
}

TEST_F(AtemPanelGlueTest, TheLeverDissolvesAndFadeToBlackToggles)
{
    compositor().program = Source::channel(0);
    compositor().preview = Source::channel(1);
    // A lever position between the ends opens a manual transition without any auto or cut.
    // Reaching 1.0 completes it, and the source that was on preview is then the programme.
    apply(Command::TransitionPosition {0.5});
    EXPECT_TRUE(compositor().isTransitioning());
    EXPECT_TRUE(glue().atemSnapshot().manualTransition);
    apply(Command::TransitionPosition {1.0});
    EXPECT_FALSE(compositor().isTransitioning());
    EXPECT_EQ(compositor().program, Source::channel(1));

    apply(Command::FadeToBlack {});
    EXPECT_TRUE(glue().atemSnapshot().fadeToBlack);
    apply(Command::FadeToBlack {});
    EXPECT_FALSE(compositor().ftbActive);
}

TEST_F(AtemPanelGlueTest, KeyerAutosWithinTheGuardActOnce)
{
    setSlots({slot(1, Role::overlay, 2)});
    apply(Command::DownstreamKeyAuto {2});
    // Still inside the guard, which therefore lasts more than half a second.
    advance(500ms);
    apply(Command::DownstreamKeyAuto {2});
    EXPECT_TRUE(glue().keyers().isPanelKeyLive(2)) << "the second auto is ignored";
    // Layers are filed under the slot index, 1, not under the keyer number, 2. A target of 1 means
    // the overlay is shown or fading in, and 0 that it is fading out.
    EXPECT_EQ(compositor().overlayLayers().at(1).target, 1);
    // This is 0.7 s after the first auto but only 0.2 s after the ignored one. The toggle below
    // therefore also proves that an ignored auto does not restart the guard; if it did, a panel
    // repeating its request could lock the keyer.
    advance(200ms);
    apply(Command::DownstreamKeyAuto {2});
    EXPECT_FALSE(glue().keyers().isPanelKeyLive(2)) << "0.7 s after the first, the auto toggles";
    EXPECT_EQ(compositor().overlayLayers().at(1).target, 0);
}

TEST_F(AtemPanelGlueTest, OnAirRequestsActOnlyOnKnownKeyersThatChange)
{
    setSlots({slot(1, Role::overlay, 3), slot(2, Role::overlay, 5)});
    apply(Command::DownstreamKeyOnAir {3, true});
    ASSERT_TRUE(glue().keyers().isPanelKeyLive(3));
    EXPECT_EQ(compositor().overlayLayers().at(1).seconds, 0) << "on air cuts";
    // The overlay is taken down behind the keyer's back, while the keyer still counts as live.
    // Were the repeated request carried out again, layer 1 would reappear, so its absence shows
    // that the request was dropped.
    compositor().setOverlay(1, false, 0);
    apply(Command::DownstreamKeyOnAir {3, true});
    EXPECT_FALSE(compositor().overlayLayers().contains(1)) << "on while on changes nothing";

    // Slot 2 has a file and is mapped to key 5, yet neither kind of request acts, so a mapping
    // alone does not make a keyer known.
    apply(Command::DownstreamKeyOnAir {5, true});
    apply(Command::DownstreamKeyAuto {5});
    EXPECT_FALSE(glue().keyers().isPanelKeyLive(5));
    EXPECT_FALSE(compositor().overlayLayers().contains(2));
}

TEST_F(AtemPanelGlueTest, AKeyerOnASlideReturnsToTheCameraItReplaced)
{
    setSlots({slot(1, Role::fullScreen, 2)});
    compositor().program = Source::channel(1);
    // A full-screen slot has no overlay layer: keying it replaces the programme itself, and the
    // keyer remembers channel 1 as the source to come back to. The snapshot reports that
    // remembered source as programme, so the panel's bus does not jump when the slide goes on.
    apply(Command::DownstreamKeyOnAir {2, true});
    EXPECT_EQ(compositor().program, Source::slot(1));
    const auto snapshot = glue().atemSnapshot();
    EXPECT_EQ(snapshot.program, 2) << "panels still show camera 2's input";
    EXPECT_EQ(snapshot.keyersOnAir, (std::set<int> {2}));

    apply(Command::DownstreamKeyOnAir {2, false});
    EXPECT_EQ(compositor().program, Source::channel(1));
    // The return source is used up by going off, so a later use of the keyer cannot bring back a
    // stale camera.
    EXPECT_FALSE(glue().keyers().returnSource(2));
    EXPECT_TRUE(lit().empty());
}

TEST_F(AtemPanelGlueTest, ASlideKeyedOverAnotherSlideGoesToBlackWhenOff)
{
    setSlots({slot(1, Role::fullScreen, std::nullopt), slot(2, Role::fullScreen, 3)});
    compositor().program = Source::slot(1);
    // The programme held a slide and not a camera, so nothing is remembered. Going off then has no
    // source to restore and falls back to black instead of to slot 1.
    apply(Command::DownstreamKeyOnAir {3, true});
    EXPECT_EQ(compositor().program, Source::slot(2));
    EXPECT_FALSE(glue().keyers().returnSource(3));
    apply(Command::DownstreamKeyOnAir {3, false});
    EXPECT_EQ(compositor().program, Source::black());
}

TEST_F(AtemPanelGlueTest, AKeyerAutoOnASlideDissolvesOverAtLeastOneSecondForGood)
{
    setSlots({slot(1, Role::fullScreen, 2)});
    compositor().program = Source::channel(0);
    // Shorter than the one second a keyer dissolve needs. The auto raises the compositor's own
    // setting to 1.0, and the later check shows that it is not put back after the dissolve.
    compositor().transitionSeconds = 0.5;
    apply(Command::DownstreamKeyAuto {2});
    EXPECT_EQ(compositor().preview, Source::slot(1));
    EXPECT_TRUE(compositor().isTransitioning());
    // The frame loop must know of the transition at once, before any frame has been made.
    EXPECT_TRUE(state().programmeFrameLoop().wasTransitioning());
    EXPECT_EQ(compositor().transitionSeconds, 1.0);
    // The compositor's transition is stepped by hand; 1.1 s is more than the raised duration of
    // 1.0 s, so this single tick completes it.
    compositor().tick(1.1);
    EXPECT_EQ(compositor().program, Source::slot(1));
    EXPECT_EQ(compositor().transitionSeconds, 1.0);

    // Moves past the keyer guard, as the second auto would otherwise be ignored.
    advance(700ms);
    apply(Command::DownstreamKeyAuto {2});
    EXPECT_EQ(compositor().preview, Source::channel(0)) << "off dissolves back to the camera";
    EXPECT_TRUE(compositor().isTransitioning());
}

TEST_F(AtemPanelGlueTest, KeyerOneWithoutASlotFadesTheFirstOverlay)
{
    // No slot carries key 1, which is what brings in the fallback. Slot 1 is full screen and is
    // passed over, so the first overlay is slot 2, and slot 3 must stay untouched.
    setSlots({slot(1, Role::fullScreen, std::nullopt), slot(2, Role::overlay, std::nullopt),
              slot(3, Role::overlay, std::nullopt)});
    // Below the shortest fade, so the layer is expected to take `kShortestFade` instead of 0.2 s.
    state().switcherOperations().setOverlaySeconds(0.2);
    apply(Command::DownstreamKeyAuto {1});
    ASSERT_TRUE(compositor().overlayLayers().contains(2));
    EXPECT_FALSE(compositor().overlayLayers().contains(3));
    EXPECT_EQ(compositor().overlayLayers().at(2).seconds, PanelKeyers::kShortestFade);
    EXPECT_EQ(lit(), (std::set<int> {1}));

    // Lit while any overlay shows, whoever put it up.
    apply(Command::DownstreamKeyOnAir {1, false});
    EXPECT_FALSE(compositor().overlayLayers().contains(2)) << "on air cuts";
    EXPECT_TRUE(lit().empty());
    // Slot 3 goes up through the switcher and not through a keyer, yet keyer 1 lights.
    state().switcherOperations().toggleOverlay(3);
    EXPECT_EQ(lit(), (std::set<int> {1}));
}

TEST_F(AtemPanelGlueTest, AKeyerWithoutASlotChangesAndPublishesNothing)
{
    // Slot 1 is mapped to keyer 4 but has no file, and slot 2 is a usable overlay without a key.
    // Keyer 4 must not borrow slot 2, because the fallback to the first overlay belongs to keyer
    // 1.
    setSlots({slot(1, Role::overlay, 4, false), slot(2, Role::overlay, std::nullopt)});
    compositor().program = Source::channel(0);
    glue().publishAtemState(true);
    const auto published = glue().publicationCount();
    // With the spacing over, an unchanged count means that nothing was published, and not merely
    // that it was held back.
    advance(100ms);
    {
        // Tracing is needed for the two log lines checked below. The variable is cleared after the
        // block so that it does not reach later tests in the same process.
        test::StandardErrorCapture traced; // sets PALOMIR_TRACE
        glue().keyers().applyPanelKey(4, true, true);
        apply(Command::Unhandled {"Xyz1"});
    }
    ::unsetenv("PALOMIR_TRACE");
    // Pending lines must be in the file before it is read.
    PalomirDiagnostics::flush();
    const std::string log = test::readText(PalomirDiagnostics::logFile());
    EXPECT_NE(log.find("atem-panel KEY 4 pressed but no non-empty media slot is mapped to it"), std::string::npos);
    EXPECT_NE(log.find("atem-panel unhandled Xyz1"), std::string::npos);
    EXPECT_FALSE(glue().keyers().isPanelKeyLive(4)) << "an empty slot is no mapping";
    EXPECT_TRUE(compositor().overlayLayers().empty());
    EXPECT_EQ(compositor().program, Source::channel(0));
    EXPECT_EQ(glue().publicationCount(), published);
}

TEST_F(AtemPanelGlueTest, MappingAKeyerMovesItSavesTheSlotsAndPublishesForced)
{
    // Keyer 2 starts on slot 1 and slot 3 starts with key 1. Giving key 2 to slot 3 has to take it
    // from slot 1 and replace key 1, as a key belongs to one slot at most.
    setSlots({slot(1, Role::overlay, 2), slot(2, Role::overlay, std::nullopt), slot(3, Role::fullScreen, 1)});
    glue().publishAtemState(true);
    const auto published = glue().publicationCount();
    glue().keyers().setSlotPanelKey(2, 3);
    const std::vector<std::optional<std::int64_t>> moved {std::nullopt, std::nullopt, 2};
    std::vector<std::optional<std::int64_t>> keys;
    // The list is written off the main thread.
    test::runEventsUntil([&] {
        // The condition runs repeatedly, so the keys of the previous read are dropped first. The
        // last read stays in `keys`, and a timeout then shows in the comparison below what was
        // really saved.
        keys.clear();
        for (const MediaSlot& entry : state().slideStore().load())
            keys.push_back(entry.panelKey);
        return keys == moved;
    });
    EXPECT_EQ(keys, moved);
    EXPECT_EQ(glue().publicationCount(), published + 1) << "forced, though the panels' state is the same";

    glue().keyers().setSlotPanelKey(std::nullopt, 3);
    EXPECT_FALSE(state().switcher().mediaSlots.get().back().panelKey);
}

TEST_F(AtemPanelGlueTest, PublicationsAreSpacedAndNoneGoOutWhileTheEmulationIsOff)
{
    compositor().program = Source::channel(0);
    glue().publishAtemState(false);
    ASSERT_EQ(glue().lastAtemSnapshot()->program, 1);
    const auto published = glue().publicationCount();

    // 30 ms is inside the spacing. The further 40 ms below bring the total to 70 ms, which is
    // beyond it.
    advance(30ms);
    compositor().program = Source::channel(1);
    glue().publishAtemState(false);
    // The held state must not be remembered as sent, or the next call would find it equal and the
    // change would never reach the panels.
    EXPECT_EQ(glue().lastAtemSnapshot()->program, 1) << "held back, not stored";
    EXPECT_EQ(glue().publicationCount(), published);
    advance(40ms);
    glue().publishAtemState(false);
    EXPECT_EQ(glue().lastAtemSnapshot()->program, 2) << "the next frame sends it";
    glue().publishAtemState(false);
    EXPECT_EQ(glue().publicationCount(), published + 1) << "an equal state is not sent again";

    state().surfaces().atemPanelEnabled.set(false);
    compositor().program = Source::channel(2);
    // Neither the spacing nor an equal state can explain the silence here: time has passed and the
    // programme has changed, and one of the two calls is forced.
    advance(100ms);
    glue().publishAtemState(false);
    glue().publishAtemState(true);
    EXPECT_EQ(glue().publicationCount(), published + 1);
}

// Start-up applies a stored switch after the panel delay; switching off stops the emulation and
// empties its status; each apply acts on the values of its own call.
TEST(AtemPanelSettingsTest, StartUpStartsTheStoredEmulationLateAndAppliesRunInOrder)
{
    test::TestAppEnvironment environment;
    const std::uint16_t port = test::LoopbackUDPSocket::freePort();
    // Stored before the state is first asked for, so that start-up finds an enabled emulation and
    // its port.
    environment.settings().setBool(AtemPanelGlue::kEnabledKey, true);
    environment.settings().setInteger(AtemPanelGlue::kPortKey, port);
    AppState& state = environment.state();
    auto status = [&] { return state.surfaces().atemPanelStatus.get(); };
    environment.manualScheduler().advance(ControllerActions::kPanelStartDelay - 100ms);
    // A condition that stays false runs the event loop for the full 200 ms of real time, so a
    // start made too early would have the chance to report itself.
    test::runEventsUntil([] { return false; }, 200ms);
    EXPECT_FALSE(status().listening) << "not before the delay";
    environment.manualScheduler().advance(100ms);
    ASSERT_TRUE(test::runEventsUntil([&] { return status().listening; })) << status().error.value_or("");
    EXPECT_EQ(status().port, port);

    auto& glue = state.atemPanelGlue();
    const std::uint16_t other = test::LoopbackUDPSocket::freePort();
    // Two applies are queued back to back, the first with the emulation off and the second with it
    // on at the new port. The last setter turns it off again without an apply, so it only changes
    // the stored setting. Ending up listening on `other` proves that each apply used the values at
    // its call; reading them late would leave the emulation off.
    glue.setAtemPanelEnabled(false);
    glue.applyAtemPanelSettings();
    glue.setAtemPanelPort(other);
    glue.setAtemPanelEnabled(true);
    glue.applyAtemPanelSettings();
    glue.setAtemPanelEnabled(false);
    ASSERT_TRUE(test::runEventsUntil([&] { return status().listening && status().port == other; }));
    EXPECT_EQ(environment.settings().json(AtemPanelGlue::kEnabledKey), false) << "the setters write at once";

    // The emulator's own last report (not listening, still naming the port) comes first; the
    // emptied status follows it once the stop is done.
    glue.applyAtemPanelSettings();
    EXPECT_TRUE(test::runEventsUntil([&] { return status() == ATEMSwitcherEmulator::Status {}; }))
        << "listening " << status().listening << " on " << status().port;
}

// A clip slot on preview, put there from the Switcher page (panels number only the channels and
// black): the panel's auto starts it.
TEST(AtemPanelClipTest, APanelAutoStartsTheClipOnPreview)
{
    // The clip is loaded and played in real time, so this test uses the Qt clock instead of the
    // manual one.
    test::TestAppEnvironment environment {test::TestAppEnvironment::Clock::qt};
    AppState& state = environment.state();
    threeChannels(state);
    state.surfaces().atemPanelEnabled.set(true);
    const auto movie = environment.home() / "clip.mov";
    ASSERT_TRUE(test::FfmpegPictures::run("-f lavfi -i testsrc2=size=160x90:rate=25:duration=1 -c:v libx264 "
                                          "-preset veryfast -pix_fmt yuv420p '" + movie.string() + "'"));
    auto& operations = state.switcherOperations();
    operations.addMediaSlot();
    operations.setSlide(movie, 1);
    operations.setSlideRole(Role::video, 1);
    // Looks the clip up afresh on each call and gives null while slot 1 has none, as the clip is
    // not ready at once after the slot is set.
    auto clip = [&] {
        const auto& clips = state.switcher().clips.get();
        return clips.contains(1) ? clips.at(1) : nullptr;
    };
    ASSERT_TRUE(test::runEventsUntil([&] { return clip() && clip()->isReady(); }));

    state.compositor().preview = Source::slot(1);
    EXPECT_NE(clip()->transport(), VideoClip::Transport::playing) << "a slot on preview waits";
    state.atemPanelGlue().apply({Command::Auto {}});
    EXPECT_EQ(clip()->transport(), VideoClip::Transport::playing);
    EXPECT_TRUE(state.compositor().isTransitioning());
}

// A started emulation on a free port of its own, with a panel to connect, in real time.
// When each programme frame was made, as the programme monitor would show them.
class FrameTimes : public QObject, public FramePresenter {
public:
    using Clock = std::chrono::steady_clock;

    // The picture is ignored; only the moment of arrival matters.
    void present(const PixelBufferRef&) override { times_.push_back(Clock::now()); }

    // The longest wait for a frame between `from` and `to`, in seconds.
    double longestGap(Clock::time_point from, Clock::time_point to) const
    {
        // Counts the wait before the first frame and the one after the last as well, so an
        // interval without frames yields its whole length. For an interval from 0 to 1 s with
        // frames at 0.2 and 0.7 s, the waits are 0.2, 0.5 and 0.3 s and the result is 0.5.
        double longest = 0;
        Clock::time_point previous = from;
        for (const auto at : times_) {
            if (at <= from || at > to)
                continue;
            longest = std::max(longest, std::chrono::duration<double>(at - previous).count());
            previous = at;
        }
        return std::max(longest, std::chrono::duration<double>(to - previous).count());
    }

private:
    std::vector<Clock::time_point> times_;
};

class AtemPanelClientTest : public ::testing::Test {
protected:
    // Port and switch are set before the apply, which takes the values current at its call. The
    // start completes later in the event loop, so each test waits for `listening()` before it
    // connects.
    AtemPanelClientTest()
    {
        threeChannels(state());
        auto& glue = state().atemPanelGlue();
        glue.setAtemPanelPort(test::LoopbackUDPSocket::freePort());
        glue.setAtemPanelEnabled(true);
        glue.applyAtemPanelSettings();
    }

    bool listening()
    {
        return test::runEventsUntil([&] { return state().surfaces().atemPanelStatus.get().listening; });
    }
    std::optional<json> connectPanel() { return panel.connect(state().surfaces().atemPanelPort.get()); }
    int connectedPanels() { return state().surfaces().atemPanelStatus.get().connectedPanels; }

    AppState& state() { return environment.state(); }
    ProgramCompositor& compositor() { return state().compositor(); }

    // Declared before the panel and so destroyed after it: the client goes away while the
    // application state still exists.
    test::TestAppEnvironment environment {test::TestAppEnvironment::Clock::qt};
    test::AtemClientPanel panel {PALOMIR_ATEM_CLIENT_DIR};
};

TEST_F(AtemPanelClientTest, TheFirstPanelSeedsTheSwitcherAndFollowsTheProgrammeBus)
{
    ASSERT_TRUE(listening()) << state().surfaces().atemPanelStatus.get().error.value_or("");
    EXPECT_FALSE(state().programmeFrameLoop().isRunning());
    auto connected = connectPanel();
    ASSERT_TRUE(connected) << panel.transcript();
    // The client can know of the connection before the application's status does, so the count is
    // awaited separately before the loop and the seeded programme are checked.
    ASSERT_TRUE(test::runEventsUntil([&] { return connectedPanels() == 1; }));
    EXPECT_TRUE(state().programmeFrameLoop().isRunning());
    EXPECT_EQ(compositor().program, Source::channel(0)) << "seeded";

    ASSERT_TRUE(panel.call("changePreviewInput", {2}));
    ASSERT_TRUE(panel.sees([](const json& view) {
        return view["program"] == 1 && view["preview"] == 2 && view["names"]["1"] == "Cam 2"
            && view["names"]["2"] == "Cam 1" && view["names"]["3"] == "Cam 3";
    })) << panel.transcript();
    EXPECT_EQ(compositor().preview, Source::channel(1));

    ASSERT_TRUE(panel.call("cut"));
    EXPECT_TRUE(panel.sees([](const json& view) { return view["program"] == 2 && view["preview"] == 1; }));
    ASSERT_TRUE(panel.call("changeProgramInput", {0}));
    EXPECT_TRUE(panel.sees([](const json& view) { return view["program"] == 0; }));
    EXPECT_EQ(compositor().program, Source::black());

    ASSERT_TRUE(panel.call("changePreviewInput", {3}));
    ASSERT_TRUE(panel.call("autoTransition"));
    EXPECT_TRUE(panel.sees([](const json& view) { return view["program"] == 3; })) << panel.transcript();
    EXPECT_EQ(compositor().program, Source::channel(2));

    ASSERT_TRUE(panel.call("fadeToBlack"));
    EXPECT_TRUE(panel.sees([](const json& view) { return view["fadeToBlack"] == true; }));
}

TEST_F(AtemPanelClientTest, KeyersLightOnThePanelWhileItsProgrammeBusStaysOnTheCamera)
{
    state().switcher().mediaSlots.set({slot(1, Role::fullScreen, 2)});
    ASSERT_TRUE(listening());
    ASSERT_TRUE(connectPanel()) << panel.transcript();
    ASSERT_TRUE(panel.call("changeProgramInput", {2}));
    // The client numbers keyers from zero, so index 1 is keyer 2, the one slot 1 is mapped to. The
    // panel reports it back as 2.
    ASSERT_TRUE(panel.call("setDownstreamKeyOnAir", {true, 1}));
    EXPECT_TRUE(panel.sees([](const json& view) {
        return view["program"] == 2 && view["keyersOnAir"] == json::array({2});
    })) << panel.transcript();
    EXPECT_EQ(compositor().program, Source::slot(1));

    ASSERT_TRUE(panel.call("autoDownstreamKey", {1}));
    EXPECT_TRUE(panel.sees([](const json& view) { return view["keyersOnAir"].empty(); })) << panel.transcript();
    // The keyer's light goes out when the auto is taken, but the programme reaches the camera only
    // at the end of the dissolve, so this has to be awaited.
    EXPECT_TRUE(test::runEventsUntil([&] { return compositor().program == Source::channel(1); }));
}

// The loop the first panel started stops with the last panel, unless the programme is on air.
TEST_F(AtemPanelClientTest, TheLastPanelLeavingStopsTheLoopUnlessTheNDIOutputRuns)
{
    for (const bool ndi : {false, true}) {
        SCOPED_TRACE(ndi ? "NDI output on" : "nothing on air");
        environment.ndiRuntime = ndi;
        test::AtemClientPanel visitor {PALOMIR_ATEM_CLIENT_DIR};
        ASSERT_TRUE(listening());
        ASSERT_TRUE(visitor.connect(state().surfaces().atemPanelPort.get())) << visitor.transcript();
        ASSERT_TRUE(test::runEventsUntil([&] { return connectedPanels() == 1; }));
        // The output is started while the panel is connected and the loop is already running, so
        // what is tested is that the loop is kept and not that the output starts it.
        if (ndi) {
            state().programmeOutputs().startNDIOutput();
            ASSERT_TRUE(state().ndiOutput().isRunning());
        }
        visitor.tell({{"quit", true}});
        ASSERT_TRUE(test::runEventsUntil([&] { return connectedPanels() == 0; }));
        // Gives the loop time to stop, or to stop wrongly in the NDI pass, before it is checked.
        test::runEventsUntil([] { return false; }, 100ms);
        EXPECT_EQ(state().programmeFrameLoop().isRunning(), ndi);
    }
}

// Every frame publishes unforced while a panel is connected: the spacing bounds what the emulator
// is handed during a dissolve, and an unchanging switcher hands it nothing.
TEST_F(AtemPanelClientTest, ADissolveHandsTheEmulatorAboutSixteenSnapshotsASecond)
{
    ASSERT_TRUE(listening());
    ASSERT_TRUE(connectPanel()) << panel.transcript();
    ASSERT_TRUE(test::runEventsUntil([&] { return connectedPanels() == 1; }));
    auto& glue = state().atemPanelGlue();
    // Lets the publications caused by connecting and seeding finish, so that they do not count as
    // idle traffic.
    test::runEventsUntil([] { return false; }, 300ms);

    const auto idleFrom = glue.publicationCount();
    test::runEventsUntil([] { return false; }, 1s);
    EXPECT_EQ(glue.publicationCount(), idleFrom) << "nothing changes, nothing is handed over";

    FrameTimes frames;
    state().canvasProgram().attach(&frames);
    compositor().preview = Source::channel(1);
    state().switcherOperations().setTransitionSeconds(5);
    // The baseline is taken just before the take, so the count covers the dissolve and not the
    // setup.
    const auto from = glue.publicationCount();
    const auto started = FrameTimes::Clock::now();
    state().switcherOperations().autoTake();
    ASSERT_TRUE(test::runEventsUntil([&] { return !compositor().isTransitioning(); }, 15s));
    const auto ended = FrameTimes::Clock::now();
    const double seconds = std::chrono::duration<double>(ended - started).count();
    const double published = static_cast<double>(glue.publicationCount() - from);
    const double spacing = std::chrono::duration<double>(AtemPanelGlue::kPublishSpacing).count();
    // Each frame of the dissolve publishes once the spacing has passed since the last: never
    // closer than the spacing, and never further apart than the spacing and one wait for a frame,
    // however few frames a loaded machine makes.
    const double longestGap = frames.longestGap(started, ended);
    std::printf("ATEM publications during a %.2f s dissolve: %.0f, %.1f a second; longest wait for a frame %.3f s\n",
                seconds, published, published / seconds, longestGap);
    // The extra one is for a publication right at the start. With a spacing of 60 ms, for example,
    // a dissolve of 5 s allows at most 84.
    EXPECT_LE(published, seconds / spacing + 1);
    // With the same spacing and a longest wait of 40 ms, publications are at most 100 ms apart, so
    // 5 s give 50, less one for the incomplete interval at the edges. Measuring the wait keeps the
    // bound valid on a slow machine.
    EXPECT_GE(published, std::floor(seconds / (spacing + longestGap)) - 1) << "the panel follows the dissolve";
    EXPECT_TRUE(panel.sees([](const json& view) { return view["program"] == 2; }));
}

} // namespace
} // namespace palomir
