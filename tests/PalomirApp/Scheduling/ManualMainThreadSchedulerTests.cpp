#include "Scheduling/ManualMainThreadScheduler.h"

#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace palomir {
namespace {

using namespace std::chrono_literals;

TEST(ManualMainThreadScheduler, RunsDueWorkInTimeOrderAtItsOwnTime)
{
    ManualMainThreadScheduler scheduler;
    const auto origin = scheduler.now();
    std::vector<std::string> ran;
    auto at = [&](const char* name) {
        return [&, name] { ran.push_back(std::string(name) + "@" + std::to_string((scheduler.now() - origin) / 1ms)); };
    };
    ScheduledWork late = scheduler.after(300ms, at("late"));
    ScheduledWork first = scheduler.after(100ms, at("first"));
    ScheduledWork tie = scheduler.after(100ms, at("tie"));
    ScheduledWork poll = scheduler.every(120ms, at("poll"));
    ScheduledWork chained = scheduler.after(50ms, [&] {
        ran.push_back("chain@50");
        // Work scheduled while advancing runs within the same advance when it falls due.
        scheduler.after(10ms, QCoreApplication::instance(), at("chained"));
    });

    scheduler.advance(250ms);
    EXPECT_EQ(ran, (std::vector<std::string>{"chain@50", "chained@60", "first@100", "tie@100", "poll@120",
                                             "poll@240"}));
    EXPECT_EQ(scheduler.now() - origin, 250ms);
    EXPECT_EQ(scheduler.pendingCount(), 2u);
}

TEST(ManualMainThreadScheduler, CancelledDroppedAndOrphanedWorkNeverRuns)
{
    ManualMainThreadScheduler scheduler;
    int runs = 0;
    ScheduledWork cancelled = scheduler.after(10ms, [&] { ++runs; });
    cancelled.cancel();
    { ScheduledWork dropped = scheduler.every(10ms, [&] { ++runs; }); }
    auto context = std::make_unique<QObject>();
    scheduler.after(10ms, context.get(), [&] { ++runs; });
    context.reset();
    ScheduledWork selfCancelling;
    int repeats = 0;
    selfCancelling = scheduler.every(10ms, [&] {
        if (++repeats == 2)
            selfCancelling.cancel();
    });
    ScheduledWork moved = scheduler.after(10ms, [&] { ++runs; });
    ScheduledWork target = std::move(moved);
    target = ScheduledWork();

    scheduler.advance(1s);
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(repeats, 2);
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    EXPECT_THROW((void)scheduler.every(0ms, [] {}), std::invalid_argument);
}

} // namespace
} // namespace palomir

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
