// The go-live button and the destinations card in their places on the Switcher page, in the real
// main window; what the top bar and the go-live area say while a live stream is in trouble.
#include "Core/AppState.h"
#include "Core/StreamingControl.h"
#include "Engines/Program/ProgramCompositor.h"
#include "Engines/Program/StreamEngine.h"
#include "Fixture/StreamingSetups.h"
#include "Fixture/SwitcherSetups.h"
#include "Fixture/UIFixture.h"
#include "TestSupport/App/FakeLiveKit.h"
#include "TestSupport/MainLoop.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Design/StatusPill.h"
#include "UI/Shell/ContentView.h"
#include "UI/Shell/StreamStatusPill.h"
#include "UI/Shell/TopBar.h"
#include "UI/Streaming/DestinationsCard.h"
#include "UI/Streaming/StreamButton.h"
#include "UI/Streaming/StreamingView.h"

#include <QTest>

#include <gtest/gtest.h>

#include <chrono>

namespace palomir {
namespace {

using namespace std::chrono_literals;
using PillState = StatusPill::State;

// Past the connection watch's two seconds, on a loaded machine.
constexpr auto kTroublePatience = 10s;

// The Switcher page in the real window, live through the scripted kit to the destinations named,
// each with a key, from the go-live button.
class LiveTroubleTest : public ::testing::Test {
protected:
    void goLive(const std::vector<test::FakeLiveKit::Script>& scripts, double frameRate)
    {
        page = &test::SwitcherSetups::show(fixture);
        AppState& state = fixture.state();
        state.streamEngine().settings.frameRate = frameRate;
        const char* names[] = {"YouTube", "Twitch"};
        for (std::size_t index = 0; index < scripts.size(); ++index) {
            fixture.environment().liveKit().expect(scripts[index]);
            test::StreamingSetups::addKeyed(state, names[index], "rtmp://127.0.0.1:1/live" + std::to_string(index));
        }
        // A media slot on programme: the synthetic driver carries the programme sound.
        state.compositor().program = ProgramCompositor::Source::slot(1);
        button = page->goLivePlace().findChild<StreamButton*>();
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(test::runEventsUntil([&] { return button->goLiveButton().isEnabled(); }, kTroublePatience));
        QTest::mouseClick(&button->goLiveButton(), Qt::LeftButton);
        ASSERT_TRUE(test::runEventsUntil(
            [&] { return state.streamEngine().state().kind == StreamEngine::State::Kind::live; }, kTroublePatience));
    }

    // Both pills say `label` in `state`, in what they paint and in their names.
    bool bothSay(const QString& top, const QString& beside, PillState state)
    {
        StreamStatusPill& bar = fixture.content().topBar().streamPill();
        return test::runEventsUntil(
            [&] {
                return bar.isVisible() && bar.label() == top && bar.accessibleName() == top && bar.state() == state
                    && button->pill().isVisible() && button->pill().label() == beside
                    && button->pill().accessibleName() == beside && button->pill().state() == state;
            },
            kTroublePatience);
    }

    std::string said()
    {
        return fixture.content().topBar().streamPill().label().toStdString() + " | "
            + button->pill().label().toStdString();
    }

    void TearDown() override
    {
        if (button)
            fixture.state().streamingControl().stopLive();
    }

    test::UIFixture fixture;
    StreamingView* page = nullptr;
    StreamButton* button = nullptr;
};

// One of two destinations dropping shows where the operator looks, not only in the destinations
// card below the fold: the top bar's stream pill and the pill beside the go-live button, in the
// warn colour, until it is back.
TEST_F(LiveTroubleTest, ADestinationDownShowsInTheTopBarAndBesideGoLiveUntilItIsBack)
{
    // A pace no loaded machine falls behind: the pills say the destinations alone.
    ASSERT_NO_FATAL_FAILURE(goLive({{}, {}}, 5));
    ASSERT_TRUE(bothSay("Streaming", "Live", PillState::live)) << said();
    auto connections = fixture.environment().liveKit().connections();
    ASSERT_EQ(connections.size(), 2u);

    connections[1]->connected = false;
    EXPECT_TRUE(bothSay("1 of 2 destinations down", "1 of 2 destinations down", PillState::warn)) << said();
    connections[1]->connected = true;
    EXPECT_TRUE(bothSay("Streaming", "Live", PillState::live)) << said();
}

// An encoder that takes only every other picture for more than two seconds turns the stream pill
// into a warning with its rate, beside the rate column's own warn colour.
TEST_F(LiveTroubleTest, AnEncoderFallingBehindTurnsTheStreamPillToAWarningWithItsRate)
{
    ASSERT_NO_FATAL_FAILURE(goLive({{.refuseEveryHandOff = 2}}, 25));
    StreamStatusPill& bar = fixture.content().topBar().streamPill();
    ASSERT_TRUE(test::runEventsUntil([&] { return bar.state() == PillState::warn; }, kTroublePatience)) << said();
    EXPECT_TRUE(bar.label().endsWith(QStringLiteral(" fps \u2014 falling behind"))) << said();
    const int shown = bar.label().section(' ', 0, 0).toInt();
    EXPECT_LE(shown, fixture.state().streamEngine().sentRate());
    EXPECT_GT(shown, 0);
    EXPECT_EQ(button->pill().label(), bar.label());
    EXPECT_EQ(button->pill().state(), PillState::warn);
}

TEST(StreamingPageTest, TheGoLiveButtonEndsTheHeaderAndTheDestinationsCardJoinsTheCardColumn)
{
    test::UIFixture fixture;
    StreamingView& empty = test::SwitcherSetups::show(fixture);
    // The header is there with no channel too.
    EXPECT_NE(empty.goLivePlace().findChild<StreamButton*>(), nullptr);
    EXPECT_EQ(empty.cardColumn(), nullptr);

    ASSERT_TRUE(test::SwitcherSetups::colouredChannels(fixture, {test::SwitcherSetups::kRed}));
    StreamingView& page = test::SwitcherSetups::page(fixture);
    ASSERT_TRUE(test::runEventsUntil([&] { return page.cardColumn() != nullptr; }, test::SwitcherSetups::kSettleLimit));
    const auto* card = page.cardColumn()->findChild<DestinationsCard*>();
    ASSERT_NE(card, nullptr);
    // A widget a layout takes in shows at the next turn of the event loop.
    EXPECT_TRUE(test::runEventsUntil([&] { return card->isVisible(); }, test::SwitcherSetups::kSettleLimit));
    EXPECT_TRUE(page.goLivePlace().findChild<StreamButton*>()->isVisible());
}

} // namespace
} // namespace palomir
