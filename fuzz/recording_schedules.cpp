// Decodes arbitrary bytes as a schedule file, asks every decoded schedule both time questions and
// writes the list back: nothing may throw, and what was written must read again.
#include "Models/RecordingScheduleStore.h"

#include <cstdlib>
#include <ctime>

using palomir::Calendar;
using palomir::RecordingScheduleStore;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // A zone with clock changes, so the gap and overlap paths are reached.
    ::setenv("TZ", "Europe/London", 1);
    ::tzset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto schedules = RecordingScheduleStore::decode(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!schedules)
        return 0;
    auto calendar = Calendar::current();
    // 2026-12-14 10:30 UTC, a Monday.
    auto now = Calendar::Instant(std::chrono::seconds(1'797'244'200));
    for (const auto& schedule : *schedules) {
        (void)schedule.isActive(now, calendar);
        (void)schedule.nextStart(now, calendar);
        if (schedule.onceDate) {
            (void)schedule.isActive(*schedule.onceDate, calendar);
            (void)schedule.nextStart(*schedule.onceDate, calendar);
        }
    }
    auto again = RecordingScheduleStore::decode(RecordingScheduleStore::encode(*schedules));
    if (!again || again->size() != schedules->size())
        std::abort();
    for (std::size_t i = 0; i < again->size(); ++i)
        if ((*again)[i].id != (*schedules)[i].id || (*again)[i].weekdays != (*schedules)[i].weekdays)
            std::abort();
    return 0;
}
