#include "Models/RecordingScheduleStore.h"

#include "Models/ModelListFile.h"
#include "Support/FileUtil.h"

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

std::vector<RecordingSchedule> RecordingScheduleStore::load() const
{
    return ModelListFile::load<RecordingSchedule>(url_);
}

bool RecordingScheduleStore::save(const std::vector<RecordingSchedule>& schedules) const
{
    // Refusing the save when a damaged file cannot be kept keeps the operator's schedules on disk.
    if (url_.empty() || !ModelListFile::keepIfDamaged<RecordingSchedule>(url_))
        return false;
    return FileUtil::atomicWrite(url_, encode(schedules));
}

} // namespace palomir
