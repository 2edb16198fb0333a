// The go-live button and the destinations card in their places on the Switcher page, in the real
// main window; what the top bar and the go-live area say while a live stream is in trouble.
#include "Core/AppState.h"
#include "Core/ProgrammeOutputs.h"
#include "Core/StreamingControl.h"
#include "Engines/Program/ProgramCompositor.h"
#include "Engines/Program/ProgramRecorder.h"
#include "Engines/Program/StreamEngine.h"
#include "Fixture/StreamingSetups.h"
#include "Fixture/SwitcherSetups.h"
#include "Fixture/UIFixture.h"
#include "TestSupport/App/FakeLiveKit.h"
#include "TestSupport/MainLoop.h"
#include "TestSupport/UI/LayoutTestSupport.h"
#include "UI/Design/ElidedLabel.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Design/StatusPill.h"
#include "UI/Design/TabularLabel.h"
#include "UI/Shell/ContentView.h"
#include "UI/Shell/StreamStatusPill.h"
#include "UI/Shell/TopBar.h"
#include "UI/Streaming/DestinationsCard.h"
#include "UI/Streaming/StreamButton.h"
#include "UI/Streaming/StreamingView.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <vector>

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

// The text a header widget shows, to name it.
std::string widgetText(const QWidget& widget)
{
    if (const auto* elided = qobject_cast<const ElidedLabel*>(&widget))
        return elided->fullText().toStdString();
    if (const auto* label = qobject_cast<const QLabel*>(&widget))
        return label->text().toStdString();
    if (const auto* pill = qobject_cast<const StatusPill*>(&widget))
        return pill->label().toStdString();
    if (const auto* button = qobject_cast<const QAbstractButton*>(&widget))
        return button->text().toStdString();
    if (const auto* tabular = qobject_cast<const TabularLabel*>(&widget))
        return tabular->text().toStdString();
    return widget.metaObject()->className();
}

// What of a header text is cut off: none when it shows whole (a file name may be cut at its start
// within its own width, as it is made to be).
std::optional<std::string> headerTextCut(const QWidget& widget)
{
    if (const auto* elided = qobject_cast<const ElidedLabel*>(&widget)) {
        if (widget.width() < std::min(elided->sizeHint().width(), elided->maximumWidth()))
            return elided->fullText().toStdString() + " narrower than its own width";
        return std::nullopt;
    }
    if (const auto* label = qobject_cast<const QLabel*>(&widget)) {
        const int needed = label->wordWrap() ? label->heightForWidth(label->contentsRect().width())
                                             : label->fontMetrics().horizontalAdvance(label->text());
        const int has = label->wordWrap() ? label->contentsRect().height() : label->contentsRect().width();
        if (has < needed)
            return label->text().toStdString() + " has " + std::to_string(has) + " of " + std::to_string(needed);
        return std::nullopt;
    }
    if (widget.width() < widget.sizeHint().width())
        return widgetText(widget) + " is " + std::to_string(widget.width()) + " of "
            + std::to_string(widget.sizeHint().width()) + " wide";
    return std::nullopt;
}

// What keeps the Switcher page's header from showing every text whole, inside the window, with no
// two crowding each other: none when it does.
std::vector<std::string> headerFaults(StreamingView& page)
{
    QWidget& header = *page.openControl().parentWidget();
    QWidget& window = *header.window();
    std::vector<const QWidget*> leaves;
    for (const QWidget* widget : header.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&window))
            continue;
        const auto children = widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        const bool leaf = std::none_of(children.begin(), children.end(),
                                       [&](const QWidget* child) { return child->isVisibleTo(&window); });
        if (leaf)
            leaves.push_back(widget);
    }
    if (leaves.empty())
        return {"the header shows nothing"};
    std::vector<std::string> faults;
    for (const QWidget* widget : leaves) {
        if (!test::liesInView(*widget, window))
            faults.push_back(widgetText(*widget) + " lies outside the window");
        if (const auto cut = headerTextCut(*widget))
            faults.push_back(*cut);
    }
    // Side by side, two texts keep at least the buttons' spacing between them.
    for (std::size_t a = 0; a < leaves.size(); ++a)
        for (std::size_t b = a + 1; b < leaves.size(); ++b) {
            const QRect first(leaves[a]->mapTo(&header, QPoint()), leaves[a]->size());
            const QRect second(leaves[b]->mapTo(&header, QPoint()), leaves[b]->size());
            if (first.top() > second.bottom() || second.top() > first.bottom())
                continue;
            const int gap = std::max(second.left() - first.right(), first.left() - second.right()) - 1;
            if (gap < StreamingView::kHeaderButtonSpacing)
                faults.push_back(widgetText(*leaves[a]) + " is " + std::to_string(gap) + " px beside "
                                 + widgetText(*leaves[b]));
        }
    return faults;
}

// At the smallest window nothing of the header is cut off or crowded, whatever the stream and the
// programme recording say: the go-live reason beside a stopped programme recording's cause, and live
// with a destination down while the programme records.
TEST(StreamingPageTest, EveryHeaderTextShowsWholeInTheSmallestWindow)
{
    const std::vector<std::pair<const char*, std::function<bool(test::UIFixture&)>>> states {
        {"not live for want of a key, the programme stopped for the disk",
         [](test::UIFixture& fixture) {
             AppState& state = fixture.state();
             state.streamingControl().setDestinations(
                 {StreamDestination(UUID::random(), "Studio B", "rtmp://127.0.0.1:1/live", true)});
             state.capture().programmeStop.set("Programme recording stopped: the disk is full");
             return true;
         }},
        {"live with one of two destinations down, the programme recording",
         [](test::UIFixture& fixture) {
             if (!test::StreamingSetups::liveWithOneOfTwoDown(fixture))
                 return false;
             const ProgramRecorder& recorder = fixture.state().programRecorder();
             fixture.state().programmeOutputs().startProgramRecording();
             return test::runEventsUntil(
                 [&] { return recorder.isRecording() && !recorder.isOpening() && recorder.currentFile(); },
                 test::SwitcherSetups::kSettleLimit);
         }},
    };
    for (const auto& [name, setUp] : states) {
        SCOPED_TRACE(name);
        test::UIFixture fixture;
        ASSERT_TRUE(test::SwitcherSetups::colouredChannels(
            fixture, {test::SwitcherSetups::kRed, test::SwitcherSetups::kGreen, test::SwitcherSetups::kBlue}));
        StreamingView& page = test::SwitcherSetups::show(fixture);
        ASSERT_TRUE(setUp(fixture));
        // Laid out at the next turns of the event loop, later on a busy machine: whatever is still
        // wrong once the header has had its time is a fault.
        test::runEventsUntil([&] { return headerFaults(page).empty(); }, test::SwitcherSetups::kSettleLimit);
        for (const std::string& fault : headerFaults(page))
            ADD_FAILURE() << fault;
        fixture.state().streamingControl().stopLive();
        fixture.state().programRecorder().stop();
    }
}

} // namespace
} // namespace palomir
