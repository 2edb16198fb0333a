#include "Support/Calendar.h"

#include <ctime>
#include <cstdint>

namespace palomir {

namespace {

using Seconds = std::chrono::seconds;

constexpr std::int64_t kMinSeconds =
    std::chrono::duration_cast<Seconds>(Calendar::Instant::duration::min()).count() + 1;
constexpr std::int64_t kMaxSeconds =
    std::chrono::duration_cast<Seconds>(Calendar::Instant::duration::max()).count() - 1;

std::optional<std::tm> localTime(Calendar::Instant instant)
{
    std::time_t seconds = std::chrono::floor<Seconds>(instant.time_since_epoch()).count();
    std::tm local {};
    if (!::localtime_r(&seconds, &local))
        return std::nullopt;
    return local;
}

} // namespace

Calendar Calendar::current()
{
    ::tzset();
    return Calendar();
}

std::optional<Calendar::Day> Calendar::day(Instant instant) const
{
    const auto local = localTime(instant);
    if (!local)
        return std::nullopt;
    Day day {std::chrono::year(local->tm_year + 1900), std::chrono::month(static_cast<unsigned>(local->tm_mon + 1)),
             std::chrono::day(static_cast<unsigned>(local->tm_mday))};
    return day.ok() ? std::optional(day) : std::nullopt;
}

std::optional<Calendar::TimeOfDay> Calendar::timeOfDay(Instant instant) const
{
    const auto local = localTime(instant);
    if (!local)
        return std::nullopt;
    return TimeOfDay {local->tm_hour, local->tm_min};
}

std::optional<Calendar::Instant> Calendar::instant(Day day, int hour, int minute) const
{
    if (!day.ok())
        return std::nullopt;
    std::tm local {};
    local.tm_year = static_cast<int>(day.year()) - 1900;
    local.tm_mon = static_cast<int>(static_cast<unsigned>(day.month())) - 1;
    local.tm_mday = static_cast<int>(static_cast<unsigned>(day.day()));
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = 0;
    local.tm_isdst = -1; // let the zone rules decide summer or winter time
    std::time_t seconds = std::mktime(&local);
    // -1 is also 23:59:59 of a real day, but a time asked for at second 0 never normalises to it.
    if (seconds == -1 || seconds < kMinSeconds || seconds > kMaxSeconds)
        return std::nullopt;
    return Instant(std::chrono::duration_cast<Instant::duration>(Seconds(seconds)));
}

int Calendar::weekday(Day day)
{
    return static_cast<int>(std::chrono::weekday(std::chrono::sys_days(day)).c_encoding()) + 1;
}

std::optional<Calendar::Day> Calendar::adding(Day day, int days)
{
    if (!day.ok())
        return std::nullopt;
    Day moved {std::chrono::sys_days(day) + std::chrono::days(days)};
    return moved.ok() ? std::optional(moved) : std::nullopt;
}

} // namespace palomir
