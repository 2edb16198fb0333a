// The go-live button with the real live kit, to nginx on loopback: "Go live" reaches "Live" with
// the rate column, "Stop stream" passes "Stopping" to idle and NDI discovery runs again.
#include "Core/AppState.h"
#include "Core/StreamingControl.h"
#include "Engines/Capture/NDISources.h"
#include "Engines/Program/ProgramCompositor.h"
#include "Engines/Program/StreamEngine.h"
#include "TestSupport/App/AddedDestination.h"
#include "TestSupport/App/TestAppEnvironment.h"
#include "TestSupport/FilesHolding.h"
#include "TestSupport/MainLoop.h"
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

constexpr auto kButtonGoLivePatience = 30s;
constexpr double kButtonStreamRate = 25;

TEST(GoLiveButtonLiveTest, GoLiveReachesLiveOnNginxAndStopStreamEndsAtIdleWithDiscoveryRunning)
{
    const test::NginxLivePeer nginx(PALOMIR_STREAMING_PEER_DIR);
    ASSERT_TRUE(nginx.started()) << "the nginx fixture did not start";
    test::StandardErrorCapture trace;
    test::TestAppEnvironment environment(test::TestAppEnvironment::Clock::qt, test::TestAppEnvironment::Secrets::memory,
                                         test::TestAppEnvironment::Streams::ffmpeg);
    environment.ndiRuntime = true;
    AppState& state = environment.state();
    const std::string key = "buttonLiveSecret5";
    test::addDestination(state, "nginx", nginx.liveURL(), key);
    state.streamingControl().setDestinations({state.streaming().destinations.get()[0],
                                              StreamDestination(UUID::random(), "Refusing", nginx.denyURL(), true)});
    state.streamEngine().settings.frameRate = kButtonStreamRate;
    state.compositor().program = ProgramCompositor::Source::slot(1);
    StreamButton button(state);
    DestinationsCard card(state);
    button.show();
    card.show();

    QTest::mouseClick(&button.goLiveButton(), Qt::LeftButton);
    ASSERT_TRUE(
        test::runEventsUntil([&] { return state.streamEngine().state().kind == Kind::live; }, kButtonGoLivePatience))
        << state.streamEngine().state().message;
    // The refused destination gets nothing: said beside the button, not only in its row.
    EXPECT_EQ(button.pill().label(), QStringLiteral("1 of 2 destinations down"));
    EXPECT_FALSE(button.rateColumn().isHidden());
    EXPECT_TRUE(test::runEventsUntil([&] { return state.streamEngine().framesSent() > 0; }, kButtonGoLivePatience));
    QCoreApplication::processEvents();
    EXPECT_TRUE(button.rate().text().endsWith(QStringLiteral(" fps encoded")));
    EXPECT_EQ(button.frames().text(), StreamButton::framesText(state.streamEngine().framesSent()));
    ASSERT_TRUE(test::runEventsUntil([&] { return card.rows().size() == 2; }, kButtonGoLivePatience));
    EXPECT_EQ(card.rows()[0]->status().text(), QStringLiteral("Live"));
    EXPECT_FALSE(card.rows()[1]->status().text().isEmpty());
    EXPECT_NE(card.rows()[1]->status().text(), QStringLiteral("Live"));

    QTest::mouseClick(&button.stopButton(), Qt::LeftButton);
    EXPECT_EQ(button.pill().label(), QStringLiteral("Stopping"));
    EXPECT_TRUE(
        test::runEventsUntil([&] { return environment.environment().ndiSources.hasFinder(); }, kButtonGoLivePatience));
    EXPECT_TRUE(
        test::runEventsUntil([&] { return state.streamEngine().state().kind == Kind::idle; }, kButtonGoLivePatience));
    EXPECT_EQ(button.pill().label(), QStringLiteral("Not streaming"));

    EXPECT_EQ(trace.text().find(key), std::string::npos);
    EXPECT_TRUE(test::filesHolding(environment.home(), key).empty());
    for (const QLabel* status : {&card.rows()[0]->status(), &card.rows()[1]->status()})
        EXPECT_EQ(status->text().toStdString().find(key), std::string::npos);
}

} // namespace
} // namespace palomir
