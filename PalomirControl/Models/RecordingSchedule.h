#pragma once

#include "Support/Calendar.h"
#include "Support/UUID.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace palomir {

// One timed recording: on chosen weekdays (recurring) or on the one calendar day holding
// `onceDate`, from startHour:startMinute wall-clock time for durationMinutes, it wants a set of
// capture channels and optionally the programme recorded.
struct RecordingSchedule {
    using Instant = Calendar::Instant;

    // A run is only ever seen from the day it starts and the day after, so a longer one would
    // never end.
    static constexpr std::int64_t kMaxDurationMinutes = 2 * 24 * 60;

    UUID id;
    std::string name;
    bool isEnabled = true;
    // 1 Sunday … 7 Saturday; consulted only while onceDate is absent.
    std::set<std::int64_t> weekdays;
    // Only its calendar day counts, not its time of day.
    std::optional<Instant> onceDate;
    // 0…23 and 0…59 (see isWithinRange).
    std::int64_t startHour = 0;
    std::int64_t startMinute = 0;
    // A run ends durationMinutes × 60 s after its start; 0 or less is never active.
    std::int64_t durationMinutes = 0;
    std::set<std::int64_t> channelIDs;
    bool recordProgramme = false;

    // Running at `now`: today's or yesterday's occurrence has start ≤ now < end.
    bool isActive(Instant now, const Calendar& calendar) const;
    // The first start strictly after the moment (a recurring schedule looks eight days ahead).
    std::optional<Instant> nextStart(Instant moment, const Calendar& calendar) const;

    // A start at hour 0…23 and minute 0…59, lasting 0…kMaxDurationMinutes. A stored schedule
    // outside these is not one the operator could have made.
    bool isWithinRange() const;

    // The object form: `onceDate` only when present, as seconds since 2001-01-01 00:00:00 UTC.
    nlohmann::json toJSON() const;
    // None when a required key is missing or of the wrong type, or the id is no UUID.
    static std::optional<RecordingSchedule> fromJSON(const nlohmann::json& object);

    friend bool operator==(const RecordingSchedule&, const RecordingSchedule&) = default;

private:
    bool occursOn(Calendar::Day day, const Calendar& calendar) const;
    std::optional<Instant> startOn(Calendar::Day day, const Calendar& calendar) const;
};

} // namespace palomir
