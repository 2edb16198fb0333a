#pragma once

#include "Models/RecordingSchedule.h"

#include <vector>

namespace palomir::test {

// The recording schedules of the Recording page's scenes, seen from Monday 14 December 2026 at
// 10:00 local time (sceneNow()).
class ScheduleSetups {
public:
    ScheduleSetups() = delete;

    static RecordingSchedule::Instant sceneNow();
    // Running then (Monday, Wednesday and Friday from 9:30, two inputs and the programme); weekly
    // from 9:00 on Tuesday and Thursday (next tomorrow); a one-off concert, switched off.
    static std::vector<RecordingSchedule> week();
};

} // namespace palomir::test
