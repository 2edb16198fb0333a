#pragma once

#include "Models/RecordingSchedule.h"
#include "Support/Calendar.h"

#include <QDate>
#include <QLocale>
#include <QString>

#include <cstdint>

namespace palomir {

// The texts a schedule row shows, as pure functions of the schedule, the time, the locale and the
// calendar (the process time zone the schedule itself runs on). Times built from numbers ("9:00 am",
// "1h 30m") read the same in every locale; dates, weekday names and the status's AM/PM follow it.
class ScheduleFormatting {
public:
    ScheduleFormatting() = delete;

    enum class StatusKind { running, next, passed, off };
    struct Status {
        StatusKind kind;
        QString text;
    };

    static constexpr int kMinutesFormBelowSeconds = 3600;

    // "9:05 am": the 12-hour hour, two-digit minutes and a fixed lower-case suffix.
    static QString startTime(std::int64_t hour, std::int64_t minute);
    // "45m", "1h", "1h 30m".
    static QString duration(std::int64_t minutes);
    // The editor's stepper: "45 min", then as duration().
    static QString durationLabel(std::int64_t minutes);
    // The days (or the date of a one-off) with the start time and duration, or "No days chosen".
    static QString description(const RecordingSchedule& schedule, const QLocale& locale, const Calendar& calendar);
    // "Running", "Next " + describe(), "Already passed" or "Off", as seen at `now`.
    static Status status(const RecordingSchedule& schedule, RecordingSchedule::Instant now, const QLocale& locale,
                         const Calendar& calendar);
    // "in 12 min", "today 6:30 PM", "tomorrow 9:00 AM" or "14 Mar 2026 9:00 AM".
    static QString describe(RecordingSchedule::Instant next, RecordingSchedule::Instant now, const QLocale& locale,
                            const Calendar& calendar);
    // The locale's name of a weekday numbered 1 (Sunday) to 7 (Saturday); English in the C locale.
    static QString weekdayName(int weekday, const QLocale& locale, QLocale::FormatType format);
    static bool isWeekday(std::int64_t number) { return number >= 1 && number <= 7; }
    static QDate date(Calendar::Day day);
    static Calendar::Day day(QDate date);

private:
    static QString dateText(RecordingSchedule::Instant instant, const QLocale& locale, const Calendar& calendar);
    static QString timeText(RecordingSchedule::Instant instant, const QLocale& locale, const Calendar& calendar);
    static QString daysText(const RecordingSchedule& schedule, const QLocale& locale);
};

} // namespace palomir
