/*
 * Checks when a recording schedule is running and when it next starts, with the zone set to London
 * before each test. Most tests build schedules with the weekly and once helpers, pass a moment and
 * the current calendar to isActive or nextStart, and compare the answers with a table. The rest
 * cover clock changes, the calendar day of a one-off date and the local time of day. Running
 * includes the start and excludes the end, while a next start lies strictly after the given
 * moment.
 */
#include "TestSupport/ScheduleTime.h"

#include <gtest/gtest.h>

#include <limits>

using palomir::Calendar;
using palomir::RecordingSchedule;
using namespace palomir::test;
using namespace std::chrono_literals;

namespace {

// Weekdays count from Sunday as 1, which makes Saturday 7.
constexpr int kSunday = 1, kMonday = 2, kTuesday = 3;

class RecordingScheduleTest : public ::testing::Test {
protected:
    void SetUp() override { useLondonTime(); }
    // Asked for anew on each call, so the calendar is obtained after SetUp has chosen the zone.
    Calendar calendar() const { return Calendar::current(); }
};

struct ActiveCase {
    const char* label;
    RecordingSchedule schedule;
    Instant at;
    bool active;
};

// 2026-12-14 is a Monday; London is on GMT throughout these cases.
TEST_F(RecordingScheduleTest, ActiveTable)
{
    // Runs from Monday 23:30 to Tuesday 00:30, so after midnight the schedule has to be found
    // through the previous day's weekday.
    auto lateMonday = weekly({kMonday}, 23, 30, 60);
    // 1800 minutes are 30 hours, which from Monday 20:00 would reach Wednesday 02:00. Wednesday
    // 01:00 is still expected to be inactive: a run counts on its start day and the day after it,
    // not beyond.
    auto longMonday = weekly({kMonday}, 20, 0, 1800);
    auto zero = weekly({kMonday}, 10, 0, 0);
    // The date is given at 17:42 but the run starts at 09:00, so only its day matters. The Monday
    // added below must have no effect, because a one-off date overrides the weekdays.
    auto onceWednesday = once(local(2026, 12, 16, 17, 42), 9, 0, 60);
    onceWednesday.weekdays = {kMonday};
    auto noDays = weekly({}, 10, 0, 60);
    auto disabled = weekly({kMonday}, 10, 0, 60);
    disabled.isEnabled = false;
    // Inactive at 09:30, which would lie inside the hour if the end at 09:00 and the start at
    // 10:00 were swapped.
    auto negative = weekly({kMonday}, 10, 0, -60);
    // The hour 30 is held to 23 and the minute -5 to 0.
    auto outOfRange = weekly({kMonday}, 30, -5, 60); // held to 23:00
    // The largest 64-bit minute count would overflow a plain sum of start and duration. The run is
    // still expected to be active the next day and, like the 30-hour one, to be over two days on.
    auto endless = weekly({kMonday}, 10, 0, std::numeric_limits<std::int64_t>::max());

    const ActiveCase cases[] = {
        {"just before start", lateMonday, local(2026, 12, 14, 23, 29, 59), false},
        {"start included", lateMonday, local(2026, 12, 14, 23, 30), true},
        {"after midnight through Monday", lateMonday, local(2026, 12, 15, 0, 15), true},
        {"end excluded", lateMonday, local(2026, 12, 15, 0, 30), false},
        {"zero minutes at start", zero, local(2026, 12, 14, 10, 0), false},
        {"1800 minutes, Tuesday small hours", longMonday, local(2026, 12, 15, 1, 0), true},
        {"1800 minutes, Tuesday evening", longMonday, local(2026, 12, 15, 23, 59), true},
        {"1800 minutes, Wednesday", longMonday, local(2026, 12, 16, 1, 0), false},
        {"once on its day", onceWednesday, local(2026, 12, 16, 9, 30), true},
        {"once after its end", onceWednesday, local(2026, 12, 16, 10, 0), false},
        {"once ignores weekdays", onceWednesday, local(2026, 12, 14, 9, 30), false},
        {"no weekdays", noDays, local(2026, 12, 14, 10, 30), false},
        {"disabled", disabled, local(2026, 12, 14, 10, 30), false},
        {"negative duration", negative, local(2026, 12, 14, 9, 30), false},
        {"hour held to 23", outOfRange, local(2026, 12, 14, 23, 0), true},
        {"hour held to 23, before", outOfRange, local(2026, 12, 14, 22, 59), false},
        {"endless run, next day", endless, local(2026, 12, 15, 9, 0), true},
        {"endless run, two days on", endless, local(2026, 12, 16, 9, 0), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.schedule.isActive(c.at, calendar()), c.active) << c.label;
}

// An expected nullopt means that the schedule has no start after the moment.
struct NextStartCase {
    const char* label;
    RecordingSchedule schedule;
    Instant moment;
    std::optional<Instant> expected;
};

TEST_F(RecordingScheduleTest, NextStartTable)
{
    auto mondayTen = weekly({kMonday}, 10, 0, 60);
    auto zero = weekly({kMonday}, 10, 0, 0);
    auto twoDays = weekly({kMonday, kTuesday}, 10, 0, 60);
    auto onceWednesday = once(local(2026, 12, 16, 17, 42), 9, 0, 60);
    onceWednesday.weekdays = {kMonday};
    // Copied while still enabled, so it differs from mondayTen only in the switch.
    auto disabled = mondayTen;
    disabled.isEnabled = false;

    // Asking at exactly Monday 10:00 on the 14th gives the 21st, so the search has to reach the
    // same weekday seven days ahead. A duration of zero does not prevent a start, although such a
    // schedule is never active.
    const NextStartCase cases[] = {
        {"later today", mondayTen, local(2026, 12, 14, 9, 0), local(2026, 12, 14, 10, 0)},
        {"exactly at a start: a week later", mondayTen, local(2026, 12, 14, 10, 0), local(2026, 12, 21, 10, 0)},
        {"from Tuesday", mondayTen, local(2026, 12, 15, 8, 0), local(2026, 12, 21, 10, 0)},
        {"next listed weekday", twoDays, local(2026, 12, 14, 10, 30), local(2026, 12, 15, 10, 0)},
        {"zero minutes still starts", zero, local(2026, 12, 14, 9, 0), local(2026, 12, 14, 10, 0)},
        {"once, before, on a listed weekday", onceWednesday, local(2026, 12, 14, 8, 0), local(2026, 12, 16, 9, 0)},
        {"once, same day before", onceWednesday, local(2026, 12, 16, 8, 59), local(2026, 12, 16, 9, 0)},
        {"once, passed while running", onceWednesday, local(2026, 12, 16, 9, 30), std::nullopt},
        {"no weekdays", weekly({}, 10, 0, 60), local(2026, 12, 14, 9, 0), std::nullopt},
        {"disabled", disabled, local(2026, 12, 14, 9, 0), std::nullopt},
    };
    // describe also accepts an empty optional, so "no start" compares as text and a failure prints
    // readable times.
    for (const auto& c : cases)
        EXPECT_EQ(describe(c.schedule.nextStart(c.moment, calendar())), describe(c.expected)) << c.label;
    // At this same moment nextStart gives nothing, so its nullopt does not mean that the schedule
    // is idle.
    EXPECT_TRUE(onceWednesday.isActive(local(2026, 12, 16, 9, 30), calendar()));
}

// The days are counted on the calendar, so a Sunday start keeps its wall-clock time across the
// clock changes (2026-03-29 01:00 GMT → 02:00 BST; 2026-10-25 02:00 BST → 01:00 GMT), and a time
// that falls into the gap or the overlap gets mktime's answer.
TEST_F(RecordingScheduleTest, SundayStartsAcrossClockChanges)
{
    // The moments are in UTC to keep the expected values independent of the local conversion under
    // test. Simply adding 24 hours to Saturday's moment would land on 10:00 BST in spring and
    // 08:00 GMT in autumn instead of 09:00.
    const NextStartCase cases[] = {
        {"spring, 09:00 BST is 23 hours after Saturday 09:00 GMT", weekly({kSunday}, 9, 0, 60),
         utc(2026, 3, 28, 9, 0), utc(2026, 3, 29, 8, 0)},
        {"autumn, 09:00 GMT is 25 hours after Saturday 09:00 BST", weekly({kSunday}, 9, 0, 60),
         utc(2026, 10, 24, 8, 0), utc(2026, 10, 25, 9, 0)},
        {"spring gap, 01:30 does not exist: read as GMT, 02:30 BST", weekly({kSunday}, 1, 30, 60),
         utc(2026, 3, 28, 12, 0), utc(2026, 3, 29, 1, 30)},
        {"autumn overlap, 01:30 happens twice: the second, in GMT", weekly({kSunday}, 1, 30, 60),
         utc(2026, 10, 24, 12, 0), utc(2026, 10, 25, 1, 30)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe(c.schedule.nextStart(c.moment, calendar())), describe(c.expected)) << c.label;

    auto sunday = weekly({kSunday}, 9, 0, 60);
    // 09:00 BST is 08:00 UTC, so the hour ends at 09:00 UTC, the moment refused on the next line.
    EXPECT_TRUE(sunday.isActive(utc(2026, 3, 29, 8, 30), calendar()));
    EXPECT_FALSE(sunday.isActive(utc(2026, 3, 29, 9, 0), calendar()));
    // Saturday 23:30 BST for 120 minutes runs into the longer autumn night.
    auto saturday = weekly({7}, 23, 30, 120);
    // 23:30 BST is 22:30 UTC, and 120 minutes later is 00:30 UTC on Sunday. 00:29 is therefore the
    // last full minute inside and 00:30 is already outside.
    EXPECT_TRUE(saturday.isActive(utc(2026, 10, 25, 0, 15), calendar()));
    EXPECT_TRUE(saturday.isActive(utc(2026, 10, 25, 0, 29), calendar()));
    EXPECT_FALSE(saturday.isActive(utc(2026, 10, 25, 0, 30), calendar()));
}

TEST_F(RecordingScheduleTest, OnlyTheCalendarDayOfTheOnceDateCounts)
{
    // 23:59:59 and 00:00:00 sit on different days; the time of day of the date is ignored.
    auto lastSecond = once(local(2026, 12, 16, 23, 59, 59), 9, 0, 60);
    auto firstSecond = once(local(2026, 12, 17, 0, 0, 0), 9, 0, 60);
    // The search begins two weeks earlier, so both dates lie ahead and one second between them
    // moves the start by a whole day.
    EXPECT_EQ(describe(lastSecond.nextStart(local(2026, 12, 1, 0, 0), calendar())),
              describe(local(2026, 12, 16, 9, 0)));
    EXPECT_EQ(describe(firstSecond.nextStart(local(2026, 12, 1, 0, 0), calendar())),
              describe(local(2026, 12, 17, 9, 0)));
    // In summer the day is the British one, not the UTC one.
    auto summer = once(utc(2026, 7, 1, 23, 30), 9, 0, 60); // 00:30 BST on 2 July
    // 09:00 BST on 2 July is 08:00 UTC; taking the UTC day of the date would have given 1 July.
    EXPECT_EQ(describe(summer.nextStart(utc(2026, 6, 1, 0, 0), calendar())), describe(utc(2026, 7, 2, 8, 0)));
}

// The local wall-clock time, in summer and in winter, and either side of midnight.
TEST_F(RecordingScheduleTest, TimeOfDayIsTheLocalOne)
{
    struct Case {
        Instant at;
        int hour;
        int minute;
    };
    // The middle case crosses midnight: 23:30 UTC in July is 00:30 BST, so the hour wraps to 0.
    const Case cases[] = {
        {utc(2026, 12, 14, 9, 5), 9, 5},
        {utc(2026, 7, 1, 23, 30), 0, 30},
        {utc(2026, 7, 1, 8, 59), 9, 59},
    };
    for (const auto& c : cases) {
        const auto time = calendar().timeOfDay(c.at);
        // The result is optional and is dereferenced below, so an empty one has to end the test
        // here.
        ASSERT_TRUE(time) << describe(c.at);
        EXPECT_EQ(time->hour, c.hour) << describe(c.at);
        EXPECT_EQ(time->minute, c.minute) << describe(c.at);
    }
}

} // namespace
