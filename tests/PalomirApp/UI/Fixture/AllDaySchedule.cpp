/*
 * Builds a schedule with a fresh random id that covers all seven weekdays for 24 * 60 = 1440
 * minutes each.
 */
#include "Fixture/AllDaySchedule.h"

namespace palomir::test {

RecordingSchedule allDaySchedule(const std::set<std::int64_t>& channels)
{
    RecordingSchedule schedule;
    schedule.id = UUID::random();
    schedule.name = "All day";
    schedule.weekdays = {1, 2, 3, 4, 5, 6, 7};
    schedule.durationMinutes = 24 * 60;
    schedule.channelIDs = channels;
    return schedule;
}

} // namespace palomir::test
