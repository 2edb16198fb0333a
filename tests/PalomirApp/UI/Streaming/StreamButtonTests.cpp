// The go-live button on a real state: its idle reasons, a failed stream it retries, a stream that
// connects, goes live and stops through the scripted live kit, and the rate column's rules.
#include "Core/AppState.h"
#include "Core/StreamingControl.h"
#include "Engines/Program/ProgramCompositor.h"
#include "Engines/Program/StreamEngine.h"
#include "Fixture/UIFixture.h"
#include "TestSupport/App/AddedDestination.h"
#include "TestSupport/MainLoop.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Design/Spinner.h"
#include "UI/Design/StatusPill.h"
#include "UI/Design/TabularLabel.h"
#include "UI/Streaming/GoLiveReadiness.h"
#include "UI/Streaming/StreamButton.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <limits>

namespace palomir {
namespace {

using namespace std::chrono_literals;
using Kind = StreamEngine::State::Kind;

constexpr auto kButtonPatience = 10s;
constexpr const char* kButtonURL = "rtmp://127.0.0.1:1/live";

bool shownNow(const QWidget& widget)
{
    return !widget.isHidden();
}

TEST(StreamButtonTest, IdleSaysWhyItCannotGoLiveAsCaptionAndTooltipAndNothingWhenItCan)
{
    struct Case {
        const char* name;
        std::vector<std::pair<bool, bool>> destinations; // on, keyed
        const char* reason;                              // none: it can go live
    };
    const std::vector<Case> cases = {
        {"no destinations", {}, GoLiveReadiness::kAddDestination},
        {"none switched on", {{false, true}, {false, false}}, GoLiveReadiness::kSwitchOn},
        {"two on, neither keyed", {{true, false}, {true, false}}, GoLiveReadiness::kAddKey},
        {"one on keyed, one on without", {{true, true}, {true, false}}, nullptr},
        {"keyed but off, and no other", {{false, true}}, GoLiveReadiness::kSwitchOn},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        test::UIFixture fixture;
        AppState& state = fixture.state();
        std::vector<StreamDestination> list;
        std::set<UUID> keyed;
        for (const auto& [on, key] : row.destinations) {
            list.emplace_back(UUID::random(), "Destination", kButtonURL, on);
            if (key)
                keyed.insert(list.back().id);
        }
        state.streamingControl().setDestinations(list);
        state.streaming().destinationsWithKeys.set(keyed);
        StreamButton button(state);
        button.show();
        ASSERT_TRUE(
            test::runEventsUntil([&] { return button.canGoLive() == (row.reason == nullptr); }, kButtonPatience));

        EXPECT_EQ(button.pill().label(), QStringLiteral("Not streaming"));
        EXPECT_EQ(button.pill().state(), StatusPill::State::off);
        EXPECT_TRUE(shownNow(button.goLiveButton()));
        EXPECT_FALSE(shownNow(button.stopButton()));
        EXPECT_FALSE(shownNow(button.spinner()));
        const QString reason = row.reason ? QString::fromUtf8(row.reason) : QString();
        EXPECT_EQ(button.goLiveButton().isEnabled(), row.reason == nullptr);
        EXPECT_EQ(button.goLiveButton().toolTip(), reason);
        EXPECT_EQ(shownNow(button.reason()), row.reason != nullptr);
        EXPECT_EQ(button.reason().text(), reason);
    }
}

// With no destination at all the engine fails; "Go live" stays offered, enabled and without a
// tooltip, and asks the engine again, which fails again with its own sentence.
TEST(StreamButtonTest, AFailedStreamWithNoDestinationsOffersAnEnabledGoLive)
{
    test::UIFixture fixture;
    AppState& state = fixture.state();
    StreamButton button(state);
    button.show();
    state.streamingControl().goLive();
    ASSERT_EQ(state.streamEngine().state().kind, Kind::failed);

    EXPECT_EQ(button.pill().label(), QStringLiteral("Stream failed"));
    EXPECT_EQ(button.pill().state(), StatusPill::State::warn);
    EXPECT_TRUE(shownNow(button.goLiveButton()));
    EXPECT_TRUE(button.goLiveButton().isEnabled());
    EXPECT_TRUE(button.goLiveButton().toolTip().isEmpty());
    EXPECT_FALSE(shownNow(button.reason()));

    int changes = 0;
    QObject::connect(&state.streamEngine(), &StreamEngine::changed, [&] { ++changes; });
    QTest::mouseClick(&button.goLiveButton(), Qt::LeftButton);
    EXPECT_GT(changes, 0);
    EXPECT_EQ(state.streamEngine().state().kind, Kind::failed);
    EXPECT_EQ(button.pill().label(), QStringLiteral("Stream failed"));
}

// Connecting shows a spinner and no stop. Stopped while its connect hangs, the stream goes live
// at the next press: the rate column and "Stop stream", which passes "Stopping" on its way to idle.
TEST(StreamButtonTest, ConnectingThenStoppedThenLiveThenStopping)
{
    test::UIFixture fixture;
    AppState& state = fixture.state();
    test::FakeLiveKit& kit = fixture.environment().liveKit();
    test::FakeLiveKit::Script hangs;
    hangs.connectDelay.reset();
    kit.expect(hangs);
    kit.expect({});
    test::addDestination(state, "Studio", kButtonURL, "buttonKey1");
    // A media slot on programme: the synthetic driver carries the programme sound the stream mixes.
    state.compositor().program = ProgramCompositor::Source::slot(1);
    StreamButton button(state);
    button.show();

    QTest::mouseClick(&button.goLiveButton(), Qt::LeftButton);
    EXPECT_EQ(state.streamEngine().state().kind, Kind::connecting);
    EXPECT_EQ(button.pill().label(), QStringLiteral("Connecting"));
    EXPECT_TRUE(shownNow(button.spinner()));
    EXPECT_FALSE(shownNow(button.stopButton()));
    EXPECT_FALSE(shownNow(button.goLiveButton()));
    // The engine says "connecting" at once, before it reads the key and makes the connection that
    // takes the hanging script: stopped any sooner, the next go-live's connection would take it.
    ASSERT_TRUE(test::runEventsUntil([&] { return kit.hungCalls() == 1; }, kButtonPatience));
    state.streamingControl().stopLive();
    ASSERT_TRUE(test::runEventsUntil([&] { return state.streamEngine().state().kind == Kind::idle; }, kButtonPatience));
    EXPECT_EQ(kit.openObjects(), 0) << "the hung connection was let go";

    QTest::mouseClick(&button.goLiveButton(), Qt::LeftButton);
    ASSERT_TRUE(test::runEventsUntil([&] { return state.streamEngine().state().kind == Kind::live; }, kButtonPatience))
        << state.streamEngine().state().message;
    EXPECT_EQ(button.pill().label(), QStringLiteral("Live"));
    EXPECT_EQ(button.pill().state(), StatusPill::State::live);
    EXPECT_TRUE(shownNow(button.rateColumn()));
    EXPECT_TRUE(shownNow(button.stopButton()));
    EXPECT_FALSE(shownNow(button.goLiveButton()));
    EXPECT_FALSE(shownNow(button.spinner()));
    EXPECT_EQ(button.rate().toolTip(), QString::fromUtf8(StreamButton::kRateTip));
    EXPECT_TRUE(button.rate().text().endsWith(QStringLiteral(" fps encoded")));

    QTest::mouseClick(&button.stopButton(), Qt::LeftButton);
    EXPECT_EQ(button.pill().label(), QStringLiteral("Stopping"));
    EXPECT_TRUE(shownNow(button.spinner()));
    EXPECT_FALSE(shownNow(button.stopButton()));
    EXPECT_TRUE(test::runEventsUntil([&] { return state.streamEngine().state().kind == Kind::idle; }, kButtonPatience));
    EXPECT_EQ(button.pill().label(), QStringLiteral("Not streaming"));
    kit.releaseHungCalls();
}

TEST(StreamButtonTest, TheRateWarnsOnlyWhenMoreThanTwoBelowExpectedAndTheCountIsPlainDigits)
{
    struct Case {
        double sent;
        double expected;
        bool short_;
        const char* text;
    };
    const std::vector<Case> cases = {
        {47.9, 50, true, "47.9 fps encoded"},
        {48.0, 50, false, "48.0 fps encoded"},
        {25.04, 25, false, "25.0 fps encoded"},
        {0, 25, true, "0.0 fps encoded"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(StreamButton::rateFallsShort(row.sent, row.expected), row.short_);
        EXPECT_EQ(StreamButton::rateText(row.sent), QString::fromLatin1(row.text));
    }
    EXPECT_EQ(StreamButton::framesText(12345), QStringLiteral("12345 frames"));
    EXPECT_EQ(StreamButton::framesText(std::numeric_limits<std::uint64_t>::max()),
              QStringLiteral("18446744073709551615 frames"));
}

} // namespace
} // namespace palomir
