// The top bar on the UI fixture: its pills against the real state and engines, its layout at the
// smallest window, and the look of its page buttons.
#include "Core/AppState.h"
#include "Core/CameraDriving.h"
#include "Core/ChannelSourcesControl.h"
#include "Core/ChannelStatus.h"
#include "Core/ProgrammeOutputs.h"
#include "Core/StreamingControl.h"
#include "Engines/Capture/RecordingScheduler.h"
#include "Engines/Program/NDIOutputEngine.h"
#include "Fixture/AllDaySchedule.h"
#include "Fixture/StreamCameras.h"
#include "Fixture/UIFixture.h"
#include "TestSupport/App/AddedDestination.h"
#include "TestSupport/App/FakeGamepadBackend.h"
#include "TestSupport/LoopbackUDPSocket.h"
#include "TestSupport/MainLoop.h"
#include "TestSupport/UI/AccessibilitySpy.h"
#include "TestSupport/UI/SpokenDescription.h"
#include "TestSupport/UI/PixelTestSupport.h"
#include "UI/Design/Palette.h"
#include "UI/Design/StatusPill.h"
#include "UI/Shell/ContentView.h"
#include "UI/Shell/NavButton.h"
#include "UI/Shell/StreamStatusPill.h"
#include "UI/Shell/TopBar.h"

#include <QTest>
#include <QTextDocumentFragment>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace palomir {
namespace {

using namespace std::chrono_literals;
using State = StatusPill::State;
using Kind = StreamEngine::State::Kind;
using Tab = ContentView::Tab;

constexpr auto kPillPatience = 10s;
// Expected help before any controller has been seen. After an unplug the label is "No gamepad"
// again but the help tells of the disconnection, as the last row of the table shows.
const QString kNoControllerHelp = QStringLiteral(
    "Connect any game controller the system recognises. A broadcast panel's status is in Settings \u203A Control panel.");

TEST(TopBarPills, GamepadAndCameraPillsFollowTheState)
{
    // Virtual time: the status poll does not overwrite the recorder's state the test sets.
    test::UIFixture fixture(test::UIFixture::Clock::manual);
    // Seeding also selects the first camera, so the first row can expect "Camera 1" without
    // acting.
    fixture.seedCameras(2);
    AppState& state = fixture.state();
    TopBar& bar = fixture.content().topBar();
    auto& pads = *fixture.environment().gamepads();
    RecordingScheduler& scheduler = state.recordingScheduler();
    // Both scheduler hooks are replaced before a schedule is evaluated: no channel counts as
    // recording and a request to start one does nothing, so the recorder state stays what the rows
    // set.
    scheduler.recordingChannels = [] { return std::set<RecordingScheduler::ChannelID> {}; };
    scheduler.startChannels = [](const std::vector<RecordingScheduler::ChannelID>&) {};

    // One step of a running story, not an independent case: each act builds on what the earlier
    // rows left behind, so rows cannot be reordered or removed alone.
    struct Case {
        const char* name;
        std::function<void()> act;
        State gamepad;
        QString gamepadLabel;
        QString gamepadHelp;
        State camera;
        QString cameraLabel;
    };
    const std::vector<Case> cases = {
        {"nothing connected", [] {}, State::off, "No gamepad", kNoControllerHelp, State::on, "Camera 1"},
        {"A and B connected", [&] {
             // The label joins the names of all pads, while the help speaks of the latest event:
             // after these two calls they read "A, B" and "B connected".
             pads.plug(1, "A");
             pads.plug(2, "B");
         }, State::on, "A, B", "B connected",
         State::on, "Camera 1"},
        {"a name with markup", [&] { pads.plug(3, "<b>C</b>"); }, State::on, "A, B, <b>C</b>",
         "&lt;b&gt;C&lt;/b&gt; connected", State::on, "Camera 1"},
        {"no camera selected", [&] { fixture.selectCamera(0); }, State::on, "A, B, <b>C</b>",
         "&lt;b&gt;C&lt;/b&gt; connected", State::off, "No camera"},
        {"recording", [&] { state.capture().recorderState.set(PALOMIR_RECORDER_RECORDING); }, State::on,
         "A, B, <b>C</b>", "&lt;b&gt;C&lt;/b&gt; connected", State::live, "Recording"},
        {"recording by schedule, whatever is selected",
         [&] {
             // The recorder still records from the row before. Selecting camera 2 while the
             // schedule holds {1} shows that "(scheduled)" does not depend on the selection. The
             // evaluation is called by hand, so no timer is waited for.
             fixture.selectCamera(2);
             scheduler.add(test::allDaySchedule({1}));
             scheduler.evaluateChannels(std::chrono::system_clock::now());
         },
         State::on, "A, B, <b>C</b>", "&lt;b&gt;C&lt;/b&gt; connected", State::live, "Recording (scheduled)"},
        {"recording ends", [&] { state.capture().recorderState.set(PALOMIR_RECORDER_IDLE); }, State::on,
         "A, B, <b>C</b>", "&lt;b&gt;C&lt;/b&gt; connected", State::on, "Camera 2"},
        {"controllers gone", [&] {
             // The order matters for the help: pad 3 goes last, so its name is the one in the
             // "disconnected" sentence.
             for (int pad : {1, 2, 3})
                 pads.unplug(pad);
         }, State::off, "No gamepad",
         "&lt;b&gt;C&lt;/b&gt; disconnected \u2014 all movement stopped", State::on, "Camera 2"},
    };
    // What a screen reader hears of the pills: their shown words, each change told, never markup.
    test::AccessibilitySpy heard;
    // The words last seen on each pill, carried from row to row to decide whether a name change
    // should have been told.
    QString gamepadBefore = bar.gamepadPill().label();
    QString cameraBefore = bar.cameraPill().label();
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Cleared before the act, so the counts below cover this row alone.
        heard.clear();
        row.act();
        ASSERT_TRUE(test::runEventsUntil(
            [&] { return bar.gamepadPill().label() == row.gamepadLabel && bar.cameraPill().label() == row.cameraLabel; },
            kPillPatience))
            << bar.gamepadPill().label().toStdString() << " | " << bar.cameraPill().label().toStdString();
        EXPECT_EQ(bar.gamepadPill().state(), row.gamepad);
        EXPECT_EQ(bar.gamepadPill().toolTip(), row.gamepadHelp);
        EXPECT_EQ(bar.cameraPill().state(), row.camera);
        // label() is the full text and shownLabel() what fits in the pill, so this one also has to
        // wait for the layout.
        EXPECT_TRUE(test::runEventsUntil([&] { return bar.cameraPill().shownLabel() == row.cameraLabel; }, kPillPatience))
            << "the whole label at 1280: " << bar.cameraPill().shownLabel().toStdString();
        EXPECT_FALSE(bar.streamPill().isVisible()) << "nothing streams";
        // Reference members let the loop write the new words back to gamepadBefore and
        // cameraBefore. With copies, the update would vanish with the temporary list and the next
        // row would compare against old words.
        struct Heard {
            StatusPill& pill;
            QString& before;
        };
        for (const Heard& pill : {Heard {bar.gamepadPill(), gamepadBefore}, Heard {bar.cameraPill(), cameraBefore}}) {
            EXPECT_EQ(test::AccessibilitySpy::name(pill.pill), pill.pill.label());
            // In the markup row the camera pill stays "Camera 1" and must be silent, while the
            // gamepad pill gains a name and must speak. More than one event for a single change is
            // accepted.
            if (pill.before == pill.pill.label())
                EXPECT_EQ(heard.count(&pill.pill, QAccessible::NameChanged), 0) << "unchanged words are not told";
            else
                EXPECT_GE(heard.count(&pill.pill, QAccessible::NameChanged), 1) << "new words are told";
            pill.before = pill.pill.label();
        }
        // The tooltip is rich text with escaped names: "&lt;b&gt;C&lt;/b&gt; connected" has to be
        // spoken as "<b>C</b> connected".
        EXPECT_EQ(test::spokenDescription(bar.gamepadPill()),
                  QTextDocumentFragment::fromHtml(bar.gamepadPill().toolTip()).toPlainText())
            << "the help as shown, without its markup";
    }
}

// The selected camera's picture comes from an RTSP address where nothing answers: once its channel
// says it could not connect, the camera pill is a warning, never green.
TEST(TopBarPills, TheCameraPillIsNeverGreenWhileItsCameraCannotConnect)
{
    test::UIFixture fixture;
    const std::string address = "rtsp://127.0.0.1:" + std::to_string(test::LoopbackUDPSocket::freePort()) + "/stream";
    fixture.seedCameras({test::rtspCamera("Door", address)});
    AppState& state = fixture.state();
    TopBar& bar = fixture.content().topBar();
    ASSERT_TRUE(test::runEventsUntil([&] { return bar.cameraPill().label() == "Door"; }, kPillPatience));
    // Channel 0 gets the same address as the seeded camera, which ties the channel's fault to the
    // camera the pill shows.
    state.channelSourcesControl().setChannelSources({{0, VideoSource::rtsp(address)}});
    // The fault is awaited first, so the warning is looked for only once its cause is known to
    // exist. A channel without a fault reads as an empty string and keeps the wait going.
    ASSERT_TRUE(test::runEventsUntil(
        [&] {
            return state.channelStatus().channelFault(0).value_or("").find("Could not connect") != std::string::npos;
        },
        kPillPatience));
    EXPECT_TRUE(test::runEventsUntil([&] { return bar.cameraPill().state() == State::warn; }, kPillPatience));
    // Its tooltip says why: the channel's sentence, or "No signal" where the camera's own picture
    // failed first.
    EXPECT_FALSE(bar.cameraPill().toolTip().isEmpty());
    // The fault changes the colour and the help, while the label goes on naming the camera.
    EXPECT_EQ(bar.cameraPill().label(), "Door");
}

TEST(StreamStatusPill, TheStreamEngineDecidesFirstAndNDIOnlyWhileIdle)
{
    using Pill = StreamStatusPill::Pill;
    struct Case {
        StreamEngine::State stream;
        bool ndi;
        std::optional<Pill> pill;
        std::optional<std::string> liveWarning = std::nullopt;
    };
    // An empty optional means no pill. NDI counts in the idle rows alone: idle with NDI gives "NDI
    // out", connecting with NDI still gives "Connecting". A live warning replaces "Streaming" and
    // turns the pill from live to warn.
    const std::vector<Case> cases = {
        {{Kind::idle}, true, Pill {State::live, "NDI out"}},
        {{Kind::idle}, false, std::nullopt},
        {{Kind::connecting}, true, Pill {State::warn, "Connecting"}},
        {{Kind::live}, true, Pill {State::live, "Streaming"}},
        {{Kind::live}, false, Pill {State::warn, "1 of 2 destinations down"}, "1 of 2 destinations down"},
        {{Kind::stopping}, false, Pill {State::warn, "Stopping"}},
        {StreamEngine::State::failed("The server refused the key."), true, Pill {State::warn, "Stream failed"}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(static_cast<int>(row.stream.kind));
        EXPECT_EQ(StreamStatusPill::pill(row.stream, row.ndi, row.liveWarning), row.pill);
    }
}

class StreamPillTest : public ::testing::Test {
protected:
    // Set before a test body runs, since both tests start the NDI output and need it running.
    StreamPillTest() { fixture.environment().ndiRuntime = true; }

    // Checks visibility, words and state in one predicate, so a moment with new words and the old
    // state does not pass. Returns false on timeout, leaving the caller to choose between EXPECT
    // and ASSERT.
    bool shows(const QString& label, State state)
    {
        StreamStatusPill& pill = fixture.content().topBar().streamPill();
        return test::runEventsUntil(
            [&] { return pill.isVisible() && pill.label() == label && pill.state() == state; },
            kPillPatience);
    }

    test::UIFixture fixture;
};

TEST_F(StreamPillTest, NDIOutThenStreamingThenFailedOnTheRealEngines)
{
    AppState& state = fixture.state();
    StreamStatusPill& pill = fixture.content().topBar().streamPill();
    EXPECT_FALSE(pill.isVisible());
    EXPECT_EQ(pill.toolTip(), QString::fromUtf8("Switcher \u203A Destinations"));

    state.programmeOutputs().startNDIOutput();
    ASSERT_TRUE(state.ndiOutput().isRunning()) << state.ndiOutput().error().value_or("");
    EXPECT_TRUE(shows("NDI out", State::live));

    test::addDestination(state, "Main", "rtmp://127.0.0.1:1/live", "pill_key");
    // With this default script the stream gets as far as live; the layout test below scripts a
    // connection that hangs.
    fixture.environment().liveKit().expect({});
    state.streamingControl().goLive();
    EXPECT_TRUE(shows("Streaming", State::live)) << "while the NDI output still runs";
    state.streamingControl().stopLive();
    ASSERT_TRUE(shows("NDI out", State::live));

    // Going live without destinations fails at once, so the engine's state is read without
    // waiting. NDI still runs here, yet the failure takes the pill.
    state.streamingControl().setDestinations({});
    state.streamingControl().goLive();
    EXPECT_EQ(state.streamEngine().state().kind, Kind::failed);
    EXPECT_TRUE(shows("Stream failed", State::warn));
    // The engine's message must stay out of the label. An empty message would fail this too,
    // because find("") returns 0.
    EXPECT_EQ(pill.label().toStdString().find(state.streamEngine().state().message), std::string::npos);
    state.ndiOutput().stop();
}

// Every pill of the bar, in a show that sends its programme as NDI, is text named with the words
// it shows.
TEST_F(StreamPillTest, EveryPillIsNamedWithTheWordsItShows)
{
    fixture.seedCameras(1);
    fixture.state().programmeOutputs().startNDIOutput();
    ASSERT_TRUE(shows("NDI out", State::live));
    TopBar& bar = fixture.content().topBar();
    // The cast gives the list a single element type; a StreamStatusPill pointer beside StatusPill
    // pointers would not deduce.
    for (StatusPill* pill : {&bar.gamepadPill(), static_cast<StatusPill*>(&bar.streamPill()), &bar.cameraPill()}) {
        SCOPED_TRACE(pill->label().toStdString());
        ASSERT_TRUE(test::runEventsUntil([&] { return pill->shownLabel() == pill->label(); }, kPillPatience));
        EXPECT_EQ(test::AccessibilitySpy::name(*pill), pill->shownLabel());
        EXPECT_EQ(test::AccessibilitySpy::role(*pill), QAccessible::StaticText) << "read as text, not passed over";
    }
    fixture.state().ndiOutput().stop();
}

// At the smallest window, with a long camera name and every pill there, the page buttons keep their
// whole titles and the camera pill cuts its label.
TEST(TopBarLayout, PageButtonsNeverShrinkWhileTheCameraPillIsCut)
{
    test::UIFixture fixture;
    Camera camera;
    camera.id = UUID::random();
    camera.name = std::string(60, 'N');
    camera.host = "127.0.0.1";
    fixture.seedCameras({camera});
    AppState& state = fixture.state();
    fixture.environment().gamepads()->plug(1, "Test Gamepad");
    test::addDestination(state, "Main", "rtmp://127.0.0.1:1/live", "layout_key");
    // No connect delay means the connection never completes, which holds the pill at "Connecting"
    // during the measurements.
    fixture.environment().liveKit().expect({.connectDelay = std::nullopt});
    state.streamingControl().goLive();
    TopBar& bar = fixture.content().topBar();
    ASSERT_EQ(bar.width(), 1280);
    ASSERT_TRUE(test::runEventsUntil(
        [&] { return bar.streamPill().isVisible() && bar.gamepadPill().label() == "Test Gamepad"; }, kPillPatience));
    // The predicate is never true, so this simply runs events for 100 ms to let the layout settle.
    test::runEventsUntil([] { return false; }, 100ms);

    for (Tab tab : ContentTabs::allTabs) {
        SCOPED_TRACE(std::string(ContentTabs::title(tab)));
        NavButton& button = bar.navButton(tab);
        EXPECT_GE(button.width(), button.sizeHint().width());
        // A second measure that does not rely on sizeHint(): a title 60 pixels wide needs a button
        // of at least 90.
        EXPECT_GE(button.width(), button.fontMetrics().horizontalAdvance(button.text()) + 30);
    }
    EXPECT_EQ(bar.gamepadPill().shownLabel(), "Test Gamepad");
    EXPECT_EQ(bar.streamPill().shownLabel(), "Connecting");
    const QString shown = bar.cameraPill().shownLabel();
    EXPECT_TRUE(shown.endsWith(QString::fromUtf8("\u2026"))) << shown.toStdString();
    // The ellipsis counts as a character, so at most 58 of the 60 letters remain.
    EXPECT_LT(shown.size(), 60);
    // QRect::right() is the last column inside the pill: at a width of 1280 it may be 1258 at
    // most.
    EXPECT_LE(bar.cameraPill().geometry().right(), bar.width() - 22) << "inside the bar's inset";
    state.streamingControl().stopLive();
    test::runEventsUntil([&] { return state.streamEngine().state().kind == Kind::idle; }, kPillPatience);
    fixture.environment().liveKit().releaseHungCalls();
}

TEST(NavButtonLook, TheActiveButtonShowsTheGradientAndNoHoverHighlightUnderThePointer)
{
    test::UIFixture fixture;
    TopBar& bar = fixture.content().topBar();
    NavButton& active = bar.navButton(Tab::home);
    NavButton& inactive = bar.navButton(Tab::about);
    ASSERT_TRUE(active.isActive());
    ASSERT_FALSE(inactive.isActive());
    // Near the left edge, where the gradient starts.
    const QPoint middleLeft(4, active.height() / 2);

    // Both pictures are taken before the pointer moves, as the baseline for the hover checks.
    const QImage activeAway = test::grabbed(active);
    const QImage inactiveAway = test::grabbed(inactive);
    EXPECT_LE(test::colourDistance(activeAway.pixelColor(middleLeft), QColor::fromRgb(Palette::Rgb::accentGradientStart)), 24);
    EXPECT_LE(test::colourDistance(inactiveAway.pixelColor(middleLeft), Palette::background()), 24);

    QTest::mouseMove(&active);
    ASSERT_TRUE(test::runEventsUntil([&] { return active.underMouse(); }, kPillPatience));
    // Compares the whole picture, so a highlight anywhere on the button would show.
    EXPECT_EQ(test::grabbed(active), activeAway) << "no highlight over the gradient";

    QTest::mouseMove(&inactive);
    ASSERT_TRUE(test::runEventsUntil([&] { return inactive.underMouse(); }, kPillPatience));
    const QColor lit = test::grabbed(inactive).pixelColor(middleLeft);
    // White at 4 % adds about 10 of 255 per channel at most, so the test asks for lighter and not
    // for a set colour.
    EXPECT_GT(lit.lightness(), inactiveAway.pixelColor(middleLeft).lightness()) << "white at 4 % behind it";
}

} // namespace
} // namespace palomir
