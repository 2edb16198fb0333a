// The go-live button with the real live kit, to nginx on loopback: "Go live" reaches "Live" with
// the rate column, "Stop stream" passes "Stopping" to idle and NDI discovery runs again; settings
// the encoder refuses are said in the operator's words, the encoder's in the log.
#include "Core/AppState.h"
#include "Core/StreamingControl.h"
#include "Engines/Capture/NDISources.h"
#include "Engines/Program/ProgramCompositor.h"
#include "Engines/Program/StreamEngine.h"
#include "TestSupport/App/AddedDestination.h"
#include "TestSupport/App/TestAppEnvironment.h"
#include "TestSupport/FilesHolding.h"
#include "TestSupport/MainLoop.h"
#include "TestSupport/NetTestSupport.h"
#include "TestSupport/NginxLivePeer.h"
#include "TestSupport/StandardErrorCapture.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Design/StatusPill.h"
#include "UI/Design/TabularLabel.h"
#include "UI/Streaming/DestinationRow.h"
#include "UI/Streaming/DestinationsCard.h"
#include "UI/Streaming/StreamButton.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>

namespace palomir {
namespace {

using namespace std::chrono_literals;
using Kind = StreamEngine::State::Kind;

// Generous, because these tests start real encoders and connections; a passing wait ends as soon
// as its condition holds.
constexpr auto kButtonGoLivePatience = 30s;
// The refused-settings test expects this rate in its sentence as "25 fps", so the two must change
// together.
constexpr double kButtonStreamRate = 25;

// The go-live button and the destinations card shown over a state with a media slot on programme
// at the stream's rate.
struct GoLiveControls {
    // The state is made ready inside the button's initializer, so both widgets are built over a
    // programme and a rate already set, not over the defaults.
    explicit GoLiveControls(AppState& state) : button(readyToGoLive(state)), card(state)
    {
        button.show();
        card.show();
    }
    // Static, because it runs before a member exists. It hands the same state back so that it can
    // stand in the initializer.
    static AppState& readyToGoLive(AppState& state)
    {
        state.streamEngine().settings.frameRate = kButtonStreamRate;
        state.compositor().program = ProgramCompositor::Source::slot(1);
        return state;
    }

    // Must stay declared before the card: members are built in the order of declaration, and
    // building the button is what prepares the state for both.
    StreamButton button;
    DestinationsCard card;
};

TEST(GoLiveButtonLiveTest, GoLiveReachesLiveOnNginxAndStopStreamEndsAtIdleWithDiscoveryRunning)
{
    // Declared first and so destroyed last: the server stays up until the widgets and the
    // environment with its stream are gone.
    const test::NginxLivePeer nginx(PALOMIR_STREAMING_PEER_DIR);
    ASSERT_TRUE(nginx.started()) << "the nginx fixture did not start";
    test::StandardErrorCapture trace;
    test::TestAppEnvironment environment(test::TestAppEnvironment::Clock::qt, test::TestAppEnvironment::Secrets::memory,
                                         test::TestAppEnvironment::Streams::ffmpeg);
    // Set before the state is asked for, so there is a runtime for the discovery that must be
    // running again after the stop.
    environment.ndiRuntime = true;
    AppState& state = environment.state();
    const std::string key = "buttonLiveSecret5";
    test::addDestination(state, "nginx", nginx.liveURL(), key);
    // The list is written anew with the working destination first, so rows()[0] is the one
    // expected to read "Live" and rows()[1] the one that is down.
    state.streamingControl().setDestinations({state.streaming().destinations.get()[0],
                                              StreamDestination(UUID::random(), "Refusing", nginx.denyURL(), true)});
    GoLiveControls controls(state);
    StreamButton& button = controls.button;
    DestinationsCard& card = controls.card;

    QTest::mouseClick(&button.goLiveButton(), Qt::LeftButton);
    // One working destination is enough for the engine to count as live, so the failure of the
    // other has to be read from the pill and its row.
    ASSERT_TRUE(
        test::runEventsUntil([&] { return state.streamEngine().state().kind == Kind::live; }, kButtonGoLivePatience))
        << state.streamEngine().state().message;
    // The refused destination gets nothing: said beside the button, not only in its row.
    EXPECT_EQ(button.pill().label(), QStringLiteral("1 of 2 destinations down"));
    EXPECT_FALSE(button.rateColumn().isHidden());
    // Live means connected, not that frames have gone out yet, so the count is awaited separately
    // before the labels are read.
    EXPECT_TRUE(test::runEventsUntil([&] { return state.streamEngine().framesSent() > 0; }, kButtonGoLivePatience));
    QCoreApplication::processEvents();
    EXPECT_TRUE(button.rate().text().endsWith(QStringLiteral(" fps encoded")));
    EXPECT_EQ(button.frames().text(), StreamButton::framesText(state.streamEngine().framesSent()));
    ASSERT_TRUE(test::runEventsUntil([&] { return card.rows().size() == 2; }, kButtonGoLivePatience));
    EXPECT_EQ(card.rows()[0]->status().text(), QStringLiteral("Live"));
    // The exact wording isn't pinned down; what matters is that the row says something and doesn't
    // claim to be live.
    EXPECT_FALSE(card.rows()[1]->status().text().isEmpty());
    EXPECT_NE(card.rows()[1]->status().text(), QStringLiteral("Live"));

    QTest::mouseClick(&button.stopButton(), Qt::LeftButton);
    // Read straight after the click with no events run between, so the button has to show the stop
    // at once and not when the stream has ended.
    EXPECT_EQ(button.pill().label(), QStringLiteral("Stopping"));
    EXPECT_TRUE(
        test::runEventsUntil([&] { return environment.environment().ndiSources.hasFinder(); }, kButtonGoLivePatience));
    EXPECT_TRUE(
        test::runEventsUntil([&] { return state.streamEngine().state().kind == Kind::idle; }, kButtonGoLivePatience));
    EXPECT_EQ(button.pill().label(), QStringLiteral("Not streaming"));

    EXPECT_EQ(trace.text().find(key), std::string::npos);
    EXPECT_TRUE(test::filesHolding(environment.home(), key).empty());
    // A publishing address can end in the key, so an error that quotes the address could bring it
    // onto the screen; the row texts are searched as well as the trace and the files.
    for (const QLabel* status : {&card.rows()[0]->status(), &card.rows()[1]->status()})
        EXPECT_EQ(status->text().toStdString().find(key), std::string::npos);
}

TEST(GoLiveButtonLiveTest, SettingsTheEncoderRefusesAreSaidInTheRowAndTheEncodersWordsGoToTheLogOnce)
{
    test::TestAppEnvironment environment(test::TestAppEnvironment::Clock::qt, test::TestAppEnvironment::Secrets::memory,
                                         test::TestAppEnvironment::Streams::ffmpeg);
    AppState& state = environment.state();
    // Refused before anything connects: the address is never reached.
    test::addDestination(state, "Studio", "rtmp://127.0.0.1:1/live", "refusedSettingsKey");
    // x264 encodes 4:2:0 and takes no odd width.
    state.streamEngine().settings.width = 1921;
    GoLiveControls controls(state);
    StreamButton& button = controls.button;
    DestinationsCard& card = controls.card;
    // Lines logged earlier in the same run may hold the same words, so the test counts before and
    // after and compares the difference.
    const std::size_t x264Before = test::logLinesContaining("width not divisible by 2");
    const std::size_t refusedBefore = test::logLinesContaining("live-video-encoder-refused width=1921 height=1080");

    QTest::mouseClick(&button.goLiveButton(), Qt::LeftButton);
    // Compares the whole state with its message, so a failure for some other reason, such as a
    // missing key, would not pass.
    ASSERT_TRUE(test::runEventsUntil(
        [&] {
            return state.streamEngine().state() == StreamEngine::State::failed(StreamEngine::kNoDestinationAccepted);
        },
        kButtonGoLivePatience))
        << state.streamEngine().state().message;
    ASSERT_TRUE(test::runEventsUntil([&] { return card.rows().size() == 1; }, kButtonGoLivePatience));
    QCoreApplication::processEvents();
    // The figures come from the settings in use: the odd width set above and the 25 fps from
    // kButtonStreamRate. The operator reads these and an action to take, not the encoder's own
    // line.
    EXPECT_EQ(card.rows()[0]->status().text().toStdString(),
              "The video encoder would not start at 1921×1080, 25 fps, 6 Mbit/s. Put a source with a common frame "
              "rate on programme, then go live again.");
    // Exactly one more of each: the encoder's own words and the app's line with the refused size
    // are both logged, and neither is repeated by a second try.
    EXPECT_EQ(test::logLinesContaining("width not divisible by 2"), x264Before + 1);
    EXPECT_EQ(test::logLinesContaining("live-video-encoder-refused width=1921 height=1080"), refusedBefore + 1);
}

} // namespace
} // namespace palomir
