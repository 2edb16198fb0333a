#pragma once

#include "Models/RecordingSchedule.h"

#include <cstdint>
#include <set>

namespace palomir::test {

// A recording schedule that wants `channels` (0-based) all day, every day: active whenever a check
// runs, so the scheduler starts them at its next tick.
RecordingSchedule allDaySchedule(const std::set<std::int64_t>& channels);

} // namespace palomir::test
