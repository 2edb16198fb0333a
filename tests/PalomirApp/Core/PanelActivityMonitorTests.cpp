// The panel activity monitor on a timeline of records, in virtual time.
#include "Core/PanelActivityMonitor.h"
#include "Scheduling/ManualMainThreadScheduler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace palomir {
namespace {

using namespace std::chrono_literals;

// At `at` after the start: record `value` on `axis` when `record` is set; then check what the
// monitor shows ("pan 0.4 tilt 0"), whether its watchdog runs and how many change notices it sent.
struct ActivityStep {
    // Measured from the start of the timeline, not from the step before, so times in a row must
    // not go backwards.
    std::chrono::milliseconds at;
    bool record;
    PTZAxis axis;
    double value;
    const char* shows;
    bool watching;
    // A running total: a repeat of the same value leaves it alone, a fall from a nonzero value to
    // zero adds one.
    int changes;
};

struct ActivityTimeline {
    const char* name;
    std::vector<ActivityStep> steps;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ActivityTimeline.
void PrintTo(const ActivityTimeline& row, std::ostream* out)
{
    *out << row.name;
}

ActivityStep recordAt(std::chrono::milliseconds at, PTZAxis axis, double value, const char* shows, bool watching,
                      int changes)
{
    return {at, true, axis, value, shows, watching, changes};
}

ActivityStep checkAt(std::chrono::milliseconds at, const char* shows, bool watching, int changes)
{
    // Pan and 0 only fill the fields; with record false the test does not read them.
    return {at, false, PTZAxis::pan, 0, shows, watching, changes};
}

std::string activityTestText(const std::map<PTZAxis, double>& activity)
{
    // The map orders the axes, so the text does not depend on which was recorded first; a space
    // goes in only after something has been written.
    std::ostringstream text;
    for (const auto& [axis, value] : activity)
        text << (text.tellp() > 0 ? " " : "") << rawValue(axis) << ' ' << value;
    return text.str();
}

class ActivityTimelines : public ::testing::TestWithParam<ActivityTimeline> {};

TEST_P(ActivityTimelines, ValuesFallToZeroOnceStale)
{
    ManualMainThreadScheduler scheduler;
    PanelActivityMonitor monitor(scheduler);
    int changes = 0;
    QObject::connect(&monitor, &PanelActivityMonitor::changed, [&] { ++changes; });
    std::chrono::milliseconds now {0};
    for (const ActivityStep& step : GetParam().steps) {
        // Advances by the difference, as the scheduler takes a span: from 1499 ms to 2000 ms is
        // 501 ms.
        scheduler.advance(step.at - now);
        now = step.at;
        if (step.record)
            monitor.record(step.axis, step.value);
        EXPECT_EQ(activityTestText(monitor.axisActivity()), step.shows) << "at " << now.count() << " ms";
        // Nothing else uses this scheduler, so a pending job can only be the monitor's watchdog.
        EXPECT_EQ(scheduler.pendingCount() > 0, step.watching) << "at " << now.count() << " ms";
        EXPECT_EQ(changes, step.changes) << "at " << now.count() << " ms";
    }
}

std::vector<ActivityStep> activityRepeatedRecords()
{
    std::vector<ActivityStep> steps;
    // Sixteen records, the last at 3000 ms. Expiry counts from the last one, so the checks at 4499
    // ms and 5000 ms are 1499 ms and 2000 ms after it, the same bounds as for a single record.
    for (auto at = 0ms; at <= 3000ms; at += 200ms)
        steps.push_back(recordAt(at, PTZAxis::pan, 0.4, "pan 0.4", true, 1));
    steps.push_back(checkAt(4499ms, "pan 0.4", true, 1));
    steps.push_back(checkAt(5000ms, "pan 0", false, 2));
    return steps;
}

// The checks bracket an expiry instead of fixing its moment: a value still stands 1499 ms after
// its record and is gone by 2000 ms. With two axes the watchdog goes on after pan expires, since
// tilt, recorded at 1000 ms, has until 3000 ms.
INSTANTIATE_TEST_SUITE_P(
    PanelActivityMonitor, ActivityTimelines,
    ::testing::Values(
        ActivityTimeline {"OneRecordFallsToZeroBetweenOneAndAHalfAndTwoSeconds",
                          {recordAt(0ms, PTZAxis::pan, 0.4, "pan 0.4", true, 1), checkAt(1499ms, "pan 0.4", true, 1),
                           checkAt(2000ms, "pan 0", false, 2), checkAt(5000ms, "pan 0", false, 2)}},
        ActivityTimeline {"RepeatsCauseOneNotice", activityRepeatedRecords()},
        ActivityTimeline {"TwoAxesExpireApart",
                          {recordAt(0ms, PTZAxis::pan, 0.4, "pan 0.4", true, 1),
                           recordAt(1000ms, PTZAxis::tilt, 0.2, "pan 0.4 tilt 0.2", true, 2),
                           checkAt(2000ms, "pan 0 tilt 0.2", true, 3), checkAt(2999ms, "pan 0 tilt 0.2", true, 3),
                           checkAt(3000ms, "pan 0 tilt 0", false, 4)}},
        ActivityTimeline {"ZeroOnAnAbsentAxisIsPublishedAndExpiresWithoutNotice",
                          {recordAt(0ms, PTZAxis::zoom, 0, "zoom 0", true, 1), checkAt(2000ms, "zoom 0", false, 1)}},
        ActivityTimeline {"ARecordAfterIdleStartsTheWatchdogAgain",
                          {recordAt(0ms, PTZAxis::iris, -1, "iris -1", true, 1), checkAt(2000ms, "iris 0", false, 2),
                           recordAt(2100ms, PTZAxis::iris, 0.5, "iris 0.5", true, 3),
                           checkAt(4100ms, "iris 0", false, 4)}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace palomir
