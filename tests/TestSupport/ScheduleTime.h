/*
 * Builds the instants and schedules that tests compare, and renders them for failure messages.
 * Calendar fields go through civil() and then either mktime(), which reads the process's time
 * zone, or timegm(), which does not. useLondonTime() changes that zone for the whole process, so
 * it has to run before local().
 */
#pragma once

#include "Models/RecordingSchedule.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <ostream>
#include <set>
#include <string>

// Wall-clock helpers for schedule tests. Every test using them pins the time zone first.
namespace palomir::test {

using Instant = RecordingSchedule::Instant;

inline void useLondonTime()
{
    ::setenv("TZ", "Europe/London", 1);
    ::tzset();
}

inline std::tm civil(int year, int month, int day, int hour, int minute, int second)
{
    std::tm tm {};
    // A tm counts years from 1900 and months from 0: 31 March 2024 is stored as 124, 2, 31.
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return tm;
}

// A local wall-clock time that is neither in a gap nor in an overlap.
inline Instant local(int year, int month, int day, int hour, int minute, int second = 0)
{
    auto tm = civil(year, month, day, hour, minute, second);
    // With -1, mktime() works out from the zone whether summer time applies. The 0 left by civil()
    // would mean winter time, and noon in a London July would become 12:00 UTC instead of 11:00.
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

inline Instant utc(int year, int month, int day, int hour, int minute)
{
    auto tm = civil(year, month, day, hour, minute, 0);
    return std::chrono::system_clock::from_time_t(::timegm(&tm));
}

inline RecordingSchedule weekly(std::set<std::int64_t> weekdays, int hour, int minute, std::int64_t minutes,
                                std::set<std::int64_t> channels = {}, bool programme = false)
{
    return RecordingSchedule {UUID::random(), "Weekly", true, std::move(weekdays), std::nullopt, hour, minute,
                              minutes, std::move(channels), programme};
}

inline RecordingSchedule once(Instant date, int hour, int minute, std::int64_t minutes)
{
    return RecordingSchedule {UUID::random(), "Once", true, {}, date, hour, minute, minutes, {}, false};
}

// Readable instants for failure messages: UTC with milliseconds, or "none".
inline std::string describe(std::optional<Instant> instant)
{
    if (!instant)
        return "none";
    auto millis = std::chrono::floor<std::chrono::milliseconds>(instant->time_since_epoch()).count();
    // Floored rather than truncated, so that 1 ms before the epoch belongs to second -1, matching
    // the 999 computed below.
    std::time_t seconds = std::chrono::floor<std::chrono::seconds>(instant->time_since_epoch()).count();
    std::tm tm {};
    char text[40] = {};
    ::gmtime_r(&seconds, &tm);
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    // Adding 1000 and dropping the first digit pads to three places: 7 becomes 1007, then "007".
    return std::string(text) + "." + std::to_string(1000 + ((millis % 1000) + 1000) % 1000).substr(1) + " UTC";
}

} // namespace palomir::test

namespace palomir {

inline void PrintTo(const RecordingSchedule& schedule, std::ostream* out)
{
    *out << schedule.toJSON().dump();
}

} // namespace palomir
