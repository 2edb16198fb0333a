// The go-live button on a real state: its idle reasons, a failed stream it retries, a stream that
// connects, goes live and stops through the scripted live kit, and the rate column's rules.
#include "Core/AppState.h"
#include "Core/StreamingControl.h"
#include "Engines/Program/ProgramCompositor.h"
#include "Engines/Program/StreamEngine.h"
#include "Fixture/SwitcherSetups.h"
#include "Fixture/UIFixture.h"
#include "TestSupport/App/AddedDestination.h"
#include "TestSupport/MainLoop.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Design/Spinner.h"
#include "UI/Design/StatusPill.h"
#include "UI/Design/TabularLabel.h"
#include "UI/Shell/MainWindow.h"
#include "UI/Streaming/GoLiveReadiness.h"
#include "UI/Streaming/StreamButton.h"
#include "UI/Streaming/StreamingView.h"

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

// A failure is said once: the top bar says "Stream failed" and the page's failure line why, so the
// go-live area adds no pill of its own. "Go live" comes back disabled, with the reason, while no
// destination can take the stream, and enabled once one can.
TEST(StreamButtonTest, AFailedStreamIsSaidOnceAndOffersGoLiveOnlyWhenADestinationCanTakeIt)
{
    test::UIFixture fixture;
    AppState& state = fixture.state();
    StreamingView& page = test::SwitcherSetups::show(fixture);
    StreamButton& button = *page.goLivePlace().findChild<StreamButton*>();
    // The menu's and the Stream Deck's go-live, which no disabled button holds back.
    state.streamingControl().goLive();
    ASSERT_EQ(state.streamEngine().state().kind, Kind::failed);
    QCoreApplication::processEvents();

    int sayingFailed = 0;
    for (const StatusPill* pill : fixture.mainWindow().findChildren<StatusPill*>())
        sayingFailed += pill->isVisible() && pill->label() == QStringLiteral("Stream failed");
    EXPECT_EQ(sayingFailed, 1) << "the top bar's pill alone";
    EXPECT_TRUE(page.failureLine().isVisible());
    EXPECT_EQ(page.failureLine().text().toStdString(), state.streamEngine().state().message);
    EXPECT_FALSE(shownNow(button.pill()));
    EXPECT_TRUE(shownNow(button.goLiveButton()));
    EXPECT_FALSE(button.goLiveButton().isEnabled());
    EXPECT_EQ(button.goLiveButton().toolTip(), QString::fromUtf8(GoLiveReadiness::kAddDestination));
    EXPECT_TRUE(shownNow(button.reason()));
    EXPECT_EQ(button.reason().text(), QString::fromUtf8(GoLiveReadiness::kAddDestination));

    fixture.environment().liveKit().expect({});
    test::addDestination(state, "Studio", kButtonURL, "buttonKey2");
    ASSERT_TRUE(test::runEventsUntil([&] { return button.goLiveButton().isEnabled(); }, kButtonPatience));
    EXPECT_TRUE(button.goLiveButton().toolTip().isEmpty());
    EXPECT_FALSE(shownNow(button.reason()));
    QTest::mouseClick(&button.goLiveButton(), Qt::LeftButton);
    EXPECT_NE(state.streamEngine().state().kind, Kind::failed);
    state.streamingControl().stopLive();
    EXPECT_TRUE(test::runEventsUntil([&] { return state.streamEngine().state().kind == Kind::idle; }, kButtonPatience));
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
