/*
 * Checks that an instant is written as local date and time in the zone the process has at the
 * moment of the call. TZ belongs to the whole process, so each test sets its zone before it reads
 * a stamp.
 */
#include "Support/TakeStamp.h"
#include "TestSupport/ScheduleTime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using palomir::TakeStamp;
using namespace palomir::test;

namespace {

TEST(TakeStamp, LocalWallClockOnTheTwentyFourHourClock)
{
    useLondonTime();
    struct Case {
        Instant instant;
        const char* stamp;
    };
    const Case cases[] = {
        {local(2025, 3, 3, 14, 5, 9), "2025-03-03 14-05-09"},
        {local(2025, 12, 31, 23, 59, 59), "2025-12-31 23-59-59"},
        {local(2026, 1, 1, 0, 0, 0), "2026-01-01 00-00-00"},
        // 23:30 UTC is already the next day in British Summer Time.
        {utc(2025, 6, 30, 23, 30), "2025-07-01 00-30-00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TakeStamp::text(c.instant), c.stamp) << describe(c.instant);
}

TEST(TakeStamp, FollowsTheTimeZoneInForceNow)
{
    const Instant noonUTC = utc(2025, 1, 15, 12, 0);
    ::setenv("TZ", "America/New_York", 1);
    // New York is five hours behind UTC in January. The test does not call tzset after setenv, so
    // the change has to be noticed without it.
    EXPECT_EQ(TakeStamp::text(noonUTC), "2025-01-15 07-00-00");
    useLondonTime();
    EXPECT_EQ(TakeStamp::text(noonUTC), "2025-01-15 12-00-00");
}

} // namespace
