/*
 * Decides when a timed recording runs and converts schedules to and from JSON. isActive and
 * nextStart both walk candidate calendar days, ask occursOn whether the schedule falls on each
 * one, and let startOn turn that day into an instant. Nothing is cached, so an answer depends on
 * the fields, the moment and the calendar passed in. Dates are stored as floating-point seconds,
 * with a helper for each direction.
 */
#include "Models/RecordingSchedule.h"

#include "Support/JSONValue.h"

#include <algorithm>
#include <cmath>

namespace palomir {

namespace {

using Instant = RecordingSchedule::Instant;
using Ticks = Instant::duration::rep;

// Seconds from 1970-01-01 to 2001-01-01, the origin of stored dates.
constexpr std::int64_t kReferenceDateOffset = 978'307'200;
constexpr Ticks kTicksPerSecond = Instant::period::den / Instant::period::num;
constexpr Ticks kTicksPerMinute = 60 * kTicksPerSecond;
// Stored dates are held within this many seconds of 2001, inside what an instant can represent
// (about 292 years either side of 1970 in nanoseconds); beyond that they name no real day anyway.
constexpr double kMaxReferenceSeconds = 8.2e9;
// A recurring schedule looks at the moment's own day and the same weekday a week later.
constexpr int kLookAheadDays = 7;

// The end of a run, held at the latest representable instant instead of overflowing.
Instant runEnd(Instant start, std::int64_t durationMinutes)
{
    // Both steps are checked, since either the length in ticks or its sum with the start can leave
    // the tick type's range.
    Ticks length = 0;
    Ticks end = 0;
    if (__builtin_mul_overflow(durationMinutes, kTicksPerMinute, &length)
        || __builtin_add_overflow(start.time_since_epoch().count(), length, &end))
        return Instant::max();
    return Instant(Instant::duration(end));
}

// Whole seconds and the fraction apart, so a stored date survives a round trip to the nanosecond.
double referenceSeconds(Instant instant)
{
    auto ticks = instant.time_since_epoch().count();
    Ticks seconds = ticks / kTicksPerSecond;
    // Division truncates toward zero, so an instant before 1970 leaves a negative remainder. A
    // quarter second before 1970 gives 0 and -0.25 s, which the branch turns into -1 and +0.75 s.
    Ticks fraction = ticks % kTicksPerSecond;
    if (fraction < 0) {
        seconds -= 1;
        fraction += kTicksPerSecond;
    }
    return static_cast<double>(seconds - kReferenceDateOffset)
        + static_cast<double>(fraction) / static_cast<double>(kTicksPerSecond);
}

Instant instantFromReferenceSeconds(double seconds)
{
    // clamp would pass NaN through, and converting NaN to an integer is undefined.
    if (std::isnan(seconds))
        seconds = 0;
    seconds = std::clamp(seconds, -kMaxReferenceSeconds, kMaxReferenceSeconds);
    // Rounding down keeps the fraction non-negative for dates before 2001 too: -0.25 splits into
    // -1 and 0.75.
    double whole = std::floor(seconds);
    // May round up to a full second; the addition below then simply carries it.
    auto fraction = static_cast<Ticks>(std::llround((seconds - whole) * static_cast<double>(kTicksPerSecond)));
    auto ticks = (static_cast<Ticks>(whole) + kReferenceDateOffset) * kTicksPerSecond + fraction;
    return Instant(Instant::duration(ticks));
}

} // namespace

bool RecordingSchedule::occursOn(Calendar::Day day, const Calendar& calendar) const
{
    // A one-off date overrides the weekdays entirely. If the calendar gives no day for it, the
    // comparison is false and the schedule occurs on no day.
    if (onceDate)
        return calendar.day(*onceDate) == day;
    return weekdays.contains(Calendar::weekday(day));
}

std::optional<Instant> RecordingSchedule::startOn(Calendar::Day day, const Calendar& calendar) const
{
    // Out-of-range times are pulled to the nearest valid one, so hour 27 is treated as 23 and the
    // narrowing to int cannot lose anything.
    auto hour = static_cast<int>(std::clamp<std::int64_t>(startHour, 0, 23));
    auto minute = static_cast<int>(std::clamp<std::int64_t>(startMinute, 0, 59));
    return calendar.instant(day, hour, minute);
}

bool RecordingSchedule::isActive(Instant now, const Calendar& calendar) const
{
    if (!isEnabled || durationMinutes <= 0)
        return false;
    auto today = calendar.day(now);
    if (!today)
        return false;
    // Yesterday is needed for runs that cross midnight: one starting at 23:30 for 60 minutes is
    // still active at 00:10, though today may not be one of its days.
    for (auto day : {std::optional(*today), Calendar::adding(*today, -1)}) {
        if (!day || !occursOn(*day, calendar))
            continue;
        auto start = startOn(*day, calendar);
        // The end is exclusive, so of two back-to-back runs only the later is active at the shared
        // instant.
        if (start && *start <= now && now < runEnd(*start, durationMinutes))
            return true;
    }
    return false;
}

std::optional<Instant> RecordingSchedule::nextStart(Instant moment, const Calendar& calendar) const
{
    if (!isEnabled)
        return std::nullopt;
    if (onceDate) {
        auto day = calendar.day(*onceDate);
        auto start = day ? startOn(*day, calendar) : std::nullopt;
        // A one-off whose start has passed, or is exactly the moment asked about, has no next
        // start.
        return start && *start > moment ? start : std::nullopt;
    }
    auto today = calendar.day(moment);
    if (weekdays.empty() || !today)
        return std::nullopt;
    // The seventh day ahead matters when today is the sole weekday chosen and its start has gone
    // by: asked on Monday at 10:00 about Mondays at 09:00, the answer is found at offset 7.
    for (int offset = 0; offset <= kLookAheadDays; ++offset) {
        auto day = Calendar::adding(*today, offset);
        if (!day || !occursOn(*day, calendar))
            continue;
        if (auto start = startOn(*day, calendar); start && *start > moment)
            return start;
    }
    return std::nullopt;
}

// Not applied by fromJSON, so a decoded schedule can still fail this test.
bool RecordingSchedule::isWithinRange() const
{
    return startHour >= 0 && startHour <= 23 && startMinute >= 0 && startMinute <= 59 && durationMinutes >= 0
        && durationMinutes <= kMaxDurationMinutes;
}

nlohmann::json RecordingSchedule::toJSON() const
{
    nlohmann::json object = {
        {"id", id.string()},
        {"name", name},
        {"isEnabled", isEnabled},
        {"weekdays", weekdays},
        {"startHour", startHour},
        {"startMinute", startMinute},
        {"durationMinutes", durationMinutes},
        {"channelIDs", channelIDs},
        {"recordProgramme", recordProgramme},
    };
    if (onceDate)
        object["onceDate"] = referenceSeconds(*onceDate);
    return object;
}

std::optional<RecordingSchedule> RecordingSchedule::fromJSON(const nlohmann::json& object)
{
    auto id = JSONValue::uuid(object, "id");
    auto name = JSONValue::string(object, "name");
    auto isEnabled = JSONValue::boolean(object, "isEnabled");
    auto weekdays = JSONValue::integerSet(object, "weekdays");
    auto startHour = JSONValue::integer(object, "startHour");
    auto startMinute = JSONValue::integer(object, "startMinute");
    auto durationMinutes = JSONValue::integer(object, "durationMinutes");
    auto channelIDs = JSONValue::integerSet(object, "channelIDs");
    auto recordProgramme = JSONValue::boolean(object, "recordProgramme");
    // Two layers: the outer one is empty when the value is unusable, which rejects the record, and
    // the inner one is empty when there is no date, which is valid.
    auto onceSeconds = JSONValue::optionalNumber(object, "onceDate");
    if (!id || !name || !isEnabled || !weekdays || !startHour || !startMinute || !durationMinutes || !channelIDs
        || !recordProgramme || !onceSeconds)
        return std::nullopt;

    std::optional<Instant> onceDate;
    if (*onceSeconds)
        onceDate = instantFromReferenceSeconds(**onceSeconds);
    // Values are matched to fields by position, so this list must follow the declaration order of
    // the struct.
    return RecordingSchedule {*id,         std::move(*name), *isEnabled,       std::move(*weekdays),
                              onceDate,    *startHour,       *startMinute,     *durationMinutes,
                              std::move(*channelIDs),        *recordProgramme};
}

} // namespace palomir
