/*
 * Loads and saves the schedule list, adding a range test to the shared JSON list handling. load
 * drops schedules that fail the test, and save uses the same test to decide whether the file on
 * disk needs a copy before it is replaced.
 */
#include "Models/RecordingScheduleStore.h"

#include "Models/ModelListFile.h"
#include "Support/FileUtil.h"

#include <algorithm>

namespace palomir {

RecordingScheduleStore RecordingScheduleStore::resolved()
{
    return RecordingScheduleStore(ModelListFile::resolved(kFileName));
}

std::string RecordingScheduleStore::encode(const std::vector<RecordingSchedule>& schedules)
{
    return ModelListFile::encode(schedules);
}

std::optional<std::vector<RecordingSchedule>> RecordingScheduleStore::decode(std::string_view text)
{
    return ModelListFile::decode<RecordingSchedule>(text);
}

namespace {

// Shared by load and save, so whatever load would drop also makes save keep a copy.
bool outOfRange(const RecordingSchedule& schedule)
{
    return !schedule.isWithinRange();
}

} // namespace

std::vector<RecordingSchedule> RecordingScheduleStore::load(std::size_t* leftOut) const
{
    auto schedules = ModelListFile::load<RecordingSchedule>(url_);
    // Keeps the order of the remaining schedules. With five read and two out of range, kept points
    // at index 3 and leftOut becomes 2; the count has to be taken before the erase.
    auto kept = std::remove_if(schedules.begin(), schedules.end(), outOfRange);
    if (leftOut)
        *leftOut = static_cast<std::size_t>(schedules.end() - kept);
    schedules.erase(kept, schedules.end());
    return schedules;
}

bool RecordingScheduleStore::save(const std::vector<RecordingSchedule>& schedules) const
{
    const auto sound = [](std::string_view text) {
        auto stored = decode(text);
        return stored && std::none_of(stored->begin(), stored->end(), outOfRange);
    };
    // Refusing the save when a damaged file cannot be kept keeps the operator's schedules on disk.
    if (url_.empty() || !ModelListFile::keepIfDamaged(url_, sound))
        return false;
    return FileUtil::atomicWrite(url_, encode(schedules));
}

} // namespace palomir
