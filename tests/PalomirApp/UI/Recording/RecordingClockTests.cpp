// The page's master clock and its Esc filter.
#include "RecordingPageFixture.h"

#include "Core/IsoRecordingControl.h"
#include "Engines/Program/StreamEngine.h"
#include "UI/Recording/FullscreenEscapeFilter.h"
#include "UI/Recording/MasterClockView.h"
#include "UI/Recording/RecordButton.h"
#include "UI/Recording/TransportCard.h"

#include <QKeyEvent>
#include <QTest>

namespace palomir::test {
namespace {

using namespace std::chrono_literals;

// 14:05:09.48 UTC on a day of 2026.
std::chrono::system_clock::time_point afternoon()
{
    // sys_days counts in UTC, and the test program sets its time zone to UTC, so the clock shows
    // these same hours. 480 ms is 12 frames at 25 a second, hence the final 12 in the expected
    // texts.
    return std::chrono::sys_days(std::chrono::year(2026) / 3 / 14) + 14h + 5min + 9s + 480ms;
}

TEST_F(RecordingPageTest, IdleTheClockShowsTheTimeOfDayAtTheProgrammeRate)
{
    wall_ = afternoon();
    RecordingView& view = showPage();
    // Building and showing the page leaves the clock at zero; the time of day comes only with a
    // tick, which nextClockText waits for.
    EXPECT_EQ(view.transport()->clock()->text(), "00:00:00:00") << "until the first tick";
    EXPECT_EQ(nextClockText(), "14:05:09:12");
    EXPECT_FALSE(view.transport()->clock()->isRecording());
    EXPECT_EQ(view.transport()->clock()->toolTip(), MasterClockView::kIdleTip);
}

// The frames are the fraction of a second times a whole rate, cut down: 0.5 s at 25 is 12.5, shown
// as 12. 29.97 counts as 30, since 0.5 s must give 15 where 29.97 itself would give 14. A rate of
// 0 leaves the frames at 00. At 240 the expected 119 fits a count limited to 120 a second, as
// 0.999 × 120 is 119.88.
TEST_F(RecordingPageTest, ATakesElapsedTimeFollowsTheFrameRateAndGrowsPastTwoHourDigits)
{
    showPage();
    struct Case {
        double fps;
        double elapsed;
        const char* expected;
    };
    for (const Case& c : std::vector<Case> {{25, 360000, "100:00:00:00"},
                                            {25, 3723.5, "01:02:03:12"},
                                            {29.97, 0.999, "00:00:00:29"},
                                            {29.97, 0.5, "00:00:00:15"},
                                            {0, 7.99, "00:00:07:00"},
                                            {240, 0.999, "00:00:00:119"}}) {
        SCOPED_TRACE(c.expected);
        state().streamEngine().settings.frameRate = c.fps;
        // host_ stands still while the page waits for its tick, so placing the start this far
        // behind it fixes the elapsed time whatever the real waiting takes.
        capture().recordingStartedAtHostSeconds.set(hostSeconds(host_) - c.elapsed);
        EXPECT_EQ(nextClockText(), c.expected);
    }
}

TEST_F(RecordingPageTest, ATakeFromThePageCountsFromZeroSurvivesLeavingAndEndsInTheTimeOfDay)
{
    wall_ = afternoon();
    connectUSB("usb-1", "Desk Cam");
    assign({{0, VideoSource::camera("usb-1")}});
    RecordingView& view = showPage();
    ASSERT_TRUE(settle([&] { return view.transport()->recordButton()->isEnabled(); }));
    QTest::mouseClick(view.transport()->recordButton(), Qt::LeftButton);
    ASSERT_TRUE(capture().recordingStartedAtHostSeconds.get());
    // The start is stamped when the take begins, not read from the test's clock, so host_ is moved
    // onto it. hostAt cuts to whole clock ticks and may land a hair before the start; the text
    // must still be zero.
    host_ = hostAt(*capture().recordingStartedAtHostSeconds.get());
    EXPECT_EQ(nextClockText(), "00:00:00:00");
    host_ += 2s + 500ms;
    EXPECT_EQ(nextClockText(), "00:00:02:12");
    EXPECT_TRUE(view.transport()->clock()->isRecording());
    EXPECT_EQ(view.transport()->clock()->toolTip(), MasterClockView::kRecordingTip);

    // This destroys the page, while the start of the take stays in the application state. The next
    // page picks it up there, so 2.5 s plus the second spent away reads as 3.5 s, or 00:00:03:12.
    leavePage();
    EXPECT_TRUE(state().isoRecording().isRecording()) << "leaving the page stops nothing";
    host_ += 1s;
    RecordingView& again = showPage();
    EXPECT_EQ(nextClockText(), "00:00:03:12");

    QTest::mouseClick(again.transport()->recordButton(), Qt::LeftButton);
    // The take may end some time after the click, so the test waits for the start to be cleared.
    // wall_ has not moved since the beginning, hence the same time of day as when idle.
    ASSERT_TRUE(settle([&] { return !capture().recordingStartedAtHostSeconds.get(); }));
    EXPECT_EQ(nextClockText(), "14:05:09:12");
    EXPECT_FALSE(again.transport()->clock()->isRecording());
}

// Records the keys that reach it.
class KeyProbe : public QWidget {
public:
    std::vector<int> keys;

protected:
    void keyPressEvent(QKeyEvent* event) override { keys.push_back(event->key()); }
};

// The probe is a window of its own, outside the page, so it loses a key only if the filter watches
// the whole application. Of the cases only Escape with a channel full screen is swallowed, and it
// clears the setting; the other keys pass through and change nothing.
TEST_F(RecordingPageTest, EscLeavesFullScreenOnlyWhileAChannelIsFullScreenAndOnlyWhileShown)
{
    RecordingView& view = showPage();
    KeyProbe probe;
    probe.show();
    struct Case {
        std::optional<int> fullscreen;
        Qt::Key key;
        bool reachesWindow;
        std::optional<int> after;
    };
    for (const Case& c : std::vector<Case> {{2, Qt::Key_Escape, false, std::nullopt},
                                            {std::nullopt, Qt::Key_Escape, true, std::nullopt},
                                            {2, Qt::Key_A, true, 2},
                                            {2, Qt::Key_Return, true, 2}}) {
        SCOPED_TRACE(c.key);
        capture().fullscreenChannel.set(c.fullscreen);
        probe.keys.clear();
        QTest::keyClick(&probe, c.key);
        EXPECT_EQ(!probe.keys.empty(), c.reachesWindow);
        EXPECT_EQ(capture().fullscreenChannel.get(), c.after);
    }

    // Shown twice without leaving: one filter, which leaving removes.
    view.appear();
    EXPECT_TRUE(view.escapeFilter()->isInstalled());
    view.leave();
    EXPECT_FALSE(view.escapeFilter()->isInstalled());
    capture().fullscreenChannel.set(1);
    probe.keys.clear();
    QTest::keyClick(&probe, Qt::Key_Escape);
    EXPECT_EQ(probe.keys, std::vector<int> {Qt::Key_Escape});
    EXPECT_EQ(capture().fullscreenChannel.get(), 1) << "a channel left full screen stays so";
    // Leaving a page already left has to be harmless, because the fixture's teardown leaves it
    // once more before destroying it.
    view.leave();
    EXPECT_FALSE(view.escapeFilter()->isInstalled());
}

} // namespace
} // namespace palomir::test
