/*
 * Builds three recording schedules around one fixed local time, so a scene does not depend on
 * today's date.
 */
#include "Fixture/ScheduleSetups.h"

#include "TestSupport/ScheduleTime.h"

namespace palomir::test {

RecordingSchedule::Instant ScheduleSetups::sceneNow()
{
    return local(2026, 12, 14, 10, 0);
}

std::vector<RecordingSchedule> ScheduleSetups::week()
{
    // Days count from Sunday as 1, so 2, 4 and 6 are Monday, Wednesday and Friday.
    auto rehearsal = weekly({2, 4, 6}, 9, 30, 150, {0, 1}, true);
    rehearsal.name = "Choir rehearsal";
    auto news = weekly({3, 5}, 9, 0, 45, {2});
    news.name = "Morning briefing";
    auto concert = once(local(2026, 12, 24, 12, 0), 19, 0, 120);
    concert.name = "Christmas concert";
    concert.channelIDs = {0, 1, 2, 3};
    concert.recordProgramme = true;
    concert.isEnabled = false;
    return {rehearsal, news, concert};
}

} // namespace palomir::test
