/*
 * Checks how seconds and a frame rate become hours, minutes, seconds and frames, for elapsed time
 * and for the local time of day.
 */
#include "System/MasterClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <limits>

using palomir::MasterClock;

namespace {

struct FormatCase {
    double seconds;
    double frameRate;
    const char* expected;
};

TEST(MasterClock, FormatTable)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The frame is the fraction of the second times the rounded rate, cut to a whole number: 1.5 s
    // at 23.976 gives 0.5 × 24 = 12. The rate stops at 120, so 0.75 s at 500 gives 90, and hours
    // stop at 99999.
    const FormatCase cases[] = {
        {3725.5, 25, "01:02:05:12"},
        {-3, 25, "00:00:00:00"},
        {360000, 30, "100:00:00:00"},
        {59.999, 29.97, "00:00:59:29"},
        {10.75, 0, "00:00:10:00"},
        {10.75, 500, "00:00:10:90"},
        {86400 - 0.01, 59.94, "23:59:59:59"},
        {1.5, 23.976, "00:00:01:12"},
        {0.5, 0.5, "00:00:00:00"},   // 0.5 rounds to 1
        {0.5, 1.5, "00:00:00:01"},   // 1.5 rounds away from zero to 2
        {nan, 25, "00:00:00:00"},
        {inf, 25, "00:00:00:00"},     // non-finite counts as 0
        {-inf, 25, "00:00:00:00"},
        {1e300, 25, "99999:59:59:00"},
        {2.5, nan, "00:00:02:00"},
        {2.5, inf, "00:00:02:60"},
        {2.5, -inf, "00:00:02:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MasterClock::format(c.seconds, c.frameRate), c.expected) << c.seconds << " @ " << c.frameRate;
        EXPECT_EQ(MasterClock::elapsed(c.seconds, c.frameRate), c.expected);
    }
}

TEST(MasterClock, TimeOfDayInLocalZone)
{
    ::setenv("TZ", "Europe/Berlin", 1);
    std::tm local {};
    local.tm_year = 2026 - 1900;
    local.tm_mon = 11;
    local.tm_mday = 12;
    local.tm_hour = 13;
    local.tm_min = 45;
    local.tm_sec = 30;
    // A negative value leaves it to mktime to work out whether summer time applies.
    local.tm_isdst = -1;
    ::tzset();
    auto date = std::chrono::system_clock::from_time_t(std::mktime(&local)) + std::chrono::milliseconds(500);
    EXPECT_EQ(MasterClock::timeOfDay(date, 50), "13:45:30:25");
    EXPECT_EQ(MasterClock::timeOfDay(date, 25), "13:45:30:12");
    // The fraction is now one nanosecond short of a full second, and 24.99… must stay 24, as frame
    // 25 does not exist at this rate.
    EXPECT_EQ(MasterClock::timeOfDay(date + std::chrono::nanoseconds(499'999'999), 25), "13:45:30:24");

    ::setenv("TZ", "UTC", 1);
    // Berlin is one hour ahead of UTC in December, so the same instant reads 12:45.
    EXPECT_EQ(MasterClock::timeOfDay(date, 25), "12:45:30:12");
    ::unsetenv("TZ");
}

} // namespace
