// The NDI output card with the stand-in NDI runtime, receivers made through the media core: on the
// Switcher page in the real main window, and alone on a state whose page is not shown, where only
// the outputs keep the frame loop going.
#include "Core/AppState.h"
#include "Core/ProgrammeFrameLoop.h"
#include "Core/ProgrammeOutputs.h"
#include "Engines/Program/NDIOutputEngine.h"
#include "Engines/Program/ProgramRecorder.h"
#include "Fixture/CaptureCards.h"
#include "Fixture/OutputSetups.h"
#include "TestSupport/MainLoop.h"
#include "UI/Design/PalomirButton.h"
#include "UI/Design/StatusPill.h"
#include "UI/Design/TabularLabel.h"
#include "UI/Streaming/NDIOutputCard.h"

#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QTest>

#include <gtest/gtest.h>

namespace palomir::test {
namespace {

using namespace std::chrono_literals;

// The connection poll runs once a second.
constexpr auto kPollPatience = 10s;

// Drives the card by real clicks and keys and reads the outcome from the engine behind it. What a
// click changes is checked straight after it, while receiver counts and frame counters reach the
// card later and are waited for. Each test gets a fixture of its own, so a source left sending
// does not carry over to the next.
class NDIOutputCardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The cards are set up before the page is shown on them. A failed assertion in SetUp keeps
        // the test body from running.
        OutputSetups::useCaptureCards(fixture);
        ASSERT_TRUE(OutputSetups::showOnCaptureCards(fixture));
    }

    NDIOutputCard& card() { return OutputSetups::ndiCard(fixture); }
    NDIOutputEngine& engine() { return fixture.state().ndiOutput(); }
    // Asks whether the widget would be seen if the card were, so the answer depends on the card's
    // own hiding and showing and not on the window around it.
    bool shows(const QWidget& widget) { return widget.isVisibleTo(&card()); }
    // Visibility, state and label must all match at the same moment. Running out of patience
    // returns false and leaves the failure to the caller.
    bool pillReads(StatusPill::State state, const QString& label)
    {
        return runEventsUntil(
            [&] {
                return shows(card().receiversPill()) && card().receiversPill().state() == state
                    && card().receiversPill().label() == label;
            },
            kPollPatience);
    }

    UIFixture fixture;
};

TEST_F(NDIOutputCardTest, SendingCountsReceiversAsTheyConnect)
{
    EXPECT_FALSE(shows(card().notInstalled()));
    EXPECT_TRUE(shows(card().controls()));
    // The watch is for a runtime that is absent; here one is loaded, so it must be off.
    EXPECT_FALSE(card().isWatchingForRuntime());
    EXPECT_EQ(card().nameField().text(), "Palomir Programme");
    EXPECT_EQ(card().nameField().toolTip(), "How this appears in every NDI finder on the network.");
    EXPECT_FALSE(shows(card().receiversPill()));
    QTest::mouseClick(&card().startButton(), Qt::LeftButton);
    ASSERT_TRUE(engine().isRunning()) << engine().error().value_or("");
    EXPECT_TRUE(pillReads(StatusPill::State::warn, "No receiver yet"));

    // The first receiver stays held while the second is made, which is why the count goes to 2 and
    // not back to 1. The pill moves from a warning at none to on from the first receiver.
    const auto first = OutputSetups::receiver(fixture);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(pillReads(StatusPill::State::on, "1 connected"));
    const auto second = OutputSetups::receiver(fixture);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(pillReads(StatusPill::State::on, "2 connected"));

    // The counters follow the engine.
    ASSERT_TRUE(runEventsUntil([&] { return engine().framesSent() > 0; }, kPollPatience));
    // The engine goes on sending while the labels are compared, so both sides are read anew at
    // each try. A single comparison could catch the labels one update behind.
    EXPECT_TRUE(runEventsUntil(
        [&] {
            return card().rateLabel().text() == NDIOutputCard::rateText(engine().sentRate())
                && card().framesLabel().text() == QStringLiteral("%1 frames").arg(engine().framesSent());
        },
        kPollPatience));
    EXPECT_TRUE(shows(card().rateLabel()));
}

TEST(NDIOutputCardTextTest, TheRateHasOneDecimalAndTheCountNoGrouping)
{
    // A locale that groups digits, as an operator's may.
    const QLocale previous;
    // German writes 25,0 and 12.345, so text built with the default locale would fail here. The
    // default belongs to the whole process and is put back at the end.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(NDIOutputCard::rateText(25), "25.0 fps out");
    // Rounded to one decimal, not cut: 24.96 gives 25.0, where cutting would give 24.9.
    EXPECT_EQ(NDIOutputCard::rateText(24.96), "25.0 fps out");
    EXPECT_EQ(NDIOutputCard::framesText(12345), "12345 frames");
    QLocale::setDefault(previous);
}

TEST_F(NDIOutputCardTest, ABlankNameStaysIdleWithTheEnginesSentence)
{
    // An empty name and one of three spaces are both blank. The trace gives the length, 0 or 3,
    // since the names themselves would not show in a failure.
    for (const QString& name : {QStringLiteral(""), QStringLiteral("   ")}) {
        SCOPED_TRACE(name.size());
        card().nameField().selectAll();
        QTest::keyClick(&card().nameField(), Qt::Key_Delete);
        QTest::keyClicks(&card().nameField(), name);
        // The name reaches the engine as typed, spaces included. It is the start that refuses it.
        EXPECT_EQ(engine().sourceName(), name.toStdString());
        QTest::mouseClick(&card().startButton(), Qt::LeftButton);
        EXPECT_FALSE(engine().isRunning());
        EXPECT_TRUE(shows(card().errorText()));
        EXPECT_EQ(card().errorText().text(), "Give the NDI source a name first.");
        EXPECT_TRUE(shows(card().startButton()));
        EXPECT_FALSE(shows(card().receiversPill()));
    }
    // The field still holds the three spaces of the last round, so the name becomes "   Stage":
    // spaces around a name do not make it blank. The error from the refused start is still showing
    // at this point.
    QTest::keyClicks(&card().nameField(), QStringLiteral("Stage"));
    QTest::mouseClick(&card().startButton(), Qt::LeftButton);
    EXPECT_TRUE(engine().isRunning());
    EXPECT_FALSE(shows(card().errorText())) << "a start clears the error";
}

TEST_F(NDIOutputCardTest, SendingLocksTheNameAndStoppingHidesTheCountersAtOnce)
{
    QTest::mouseClick(&card().startButton(), Qt::LeftButton);
    ASSERT_TRUE(engine().isRunning());
    EXPECT_FALSE(card().nameField().isEnabled());
    EXPECT_FALSE(card().nameField().toolTip().isEmpty());
    EXPECT_FALSE(shows(card().startButton()));
    // Some frames must have gone out first, or the zero after the second start would prove
    // nothing.
    ASSERT_TRUE(runEventsUntil([&] { return engine().framesSent() >= 3; }, kPollPatience));

    // No events are run between the click and the checks, so the hiding cannot be the work of the
    // next poll.
    QTest::mouseClick(&card().stopButton(), Qt::LeftButton);
    EXPECT_FALSE(engine().isRunning());
    EXPECT_FALSE(shows(card().receiversPill()));
    EXPECT_FALSE(shows(card().rateLabel()));
    EXPECT_FALSE(shows(card().framesLabel()));
    EXPECT_TRUE(card().nameField().isEnabled());

    QTest::mouseClick(&card().startButton(), Qt::LeftButton);
    ASSERT_TRUE(engine().isRunning());
    // Read before any events run, while the new start has had no chance to count a frame on the
    // card.
    EXPECT_EQ(card().framesLabel().text(), "0 frames") << "a new start counts from zero";
}

// Alone, with the Switcher page never shown: only the outputs keep the frame loop.
TEST(NDIOutputCardStopTest, StoppingKeepsTheFrameLoopWhileTheProgrammeRecords)
{
    UIFixture fixture;
    OutputSetups::useCaptureCards(fixture);
    ASSERT_TRUE(assignCaptureCardChannels(fixture));
    AppState& state = fixture.state();
    // Declared after the fixture, so it is destroyed first, while the state it refers to still
    // exists.
    NDIOutputCard card(state);
    const auto folder = fixture.environment().home() / "programme";
    std::filesystem::create_directories(folder);
    state.recordingFormats().setProgramDestination(folder);

    struct Case {
        const char* name;
        bool recording;
    };
    // The order of the rows matters: the recording started in the second is stopped only after the
    // loop, and would keep the frame loop running in a row that came later.
    for (const Case row : {Case {"nothing else on air: the loop stops", false},
                           Case {"a programme recording: the loop runs on", true}}) {
        SCOPED_TRACE(row.name);
        if (row.recording) {
            state.programmeOutputs().startProgramRecording();
            ASSERT_TRUE(state.programRecorder().isRecording()) << state.programRecorder().error().value_or("");
        }
        QTest::mouseClick(&card.startButton(), Qt::LeftButton);
        ASSERT_TRUE(state.ndiOutput().isRunning());
        // Without this, a frame loop that never started would pass the first row.
        ASSERT_TRUE(state.programmeFrameLoop().isRunning());
        QTest::mouseClick(&card.stopButton(), Qt::LeftButton);
        EXPECT_FALSE(state.ndiOutput().isRunning());
        EXPECT_EQ(state.ndiOutput().connections(), 0);
        EXPECT_EQ(state.programmeFrameLoop().isRunning(), row.recording);
    }
    // A running loop alone does not show that frames arrive. The count is taken after NDI has
    // stopped and must still grow.
    const std::uint64_t written = state.programRecorder().framesWritten();
    EXPECT_TRUE(runEventsUntil([&] { return state.programRecorder().framesWritten() > written; }, kPollPatience))
        << "the recording still gets frames";
    state.programRecorder().stop();
}

} // namespace
} // namespace palomir::test
