#pragma once

#include <chrono>
#include <optional>

namespace palomir {

// The Gregorian calendar in the process's time zone (TZ), for wall-clock notions such as "the
// day that contains this instant" and "09:00 on that day". Days are moved by civil arithmetic on
// the date, never by adding 86,400 seconds, so daylight-saving changes cannot shift them.
class Calendar {
public:
    using Instant = std::chrono::system_clock::time_point;
    using Day = std::chrono::year_month_day;
    struct TimeOfDay {
        int hour;
        int minute;
    };

    // The calendar of the current time zone (the TZ variable is read afresh).
    static Calendar current();

    // The local day that contains the instant; none when the system cannot break it down.
    std::optional<Day> day(Instant instant) const;
    // The local hour and minute at the instant; none when the system cannot break it down.
    std::optional<TimeOfDay> timeOfDay(Instant instant) const;

    // The instant of hour:minute:00 local time on the day. A time in a daylight-saving gap or
    // overlap gets mktime's own answer; none when the instant cannot be represented.
    std::optional<Instant> instant(Day day, int hour, int minute) const;

    // Weekday number: 1 Sunday, 2 Monday … 7 Saturday.
    static int weekday(Day day);

    // The day moved by whole calendar days; none when that date is not a valid one.
    static std::optional<Day> adding(Day day, int days);

private:
    Calendar() = default;
};

} // namespace palomir
