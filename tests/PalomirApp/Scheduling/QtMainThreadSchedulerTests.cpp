#include "Scheduling/QtMainThreadScheduler.h"
#include "TestSupport/MainLoop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>

#include <gtest/gtest.h>

#include <memory>

namespace palomir {
namespace {

using namespace std::chrono_literals;

void runEventsFor(std::chrono::milliseconds span)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < span.count())
        test::runEventsOnce();
}

TEST(QtMainThreadScheduler, RunsWorkOnceAfterTheDelayAndDropsItWithItsContext)
{
    QtMainThreadScheduler scheduler;
    QObject kept;
    auto dropped = std::make_unique<QObject>();
    int keptRuns = 0;
    int droppedRuns = 0;
    QElapsedTimer elapsed;
    elapsed.start();
    qint64 ranAfter = -1;
    scheduler.after(60ms, &kept, [&] {
        ++keptRuns;
        ranAfter = elapsed.elapsed();
    });
    scheduler.after(60ms, dropped.get(), [&] { ++droppedRuns; });
    dropped.reset();

    runEventsFor(200ms);
    EXPECT_EQ(keptRuns, 1);
    EXPECT_GE(ranAfter, 60);
    EXPECT_EQ(droppedRuns, 0);
}

TEST(QtMainThreadScheduler, HandlesWithdrawWorkAndRepeatingWorkCanCancelItself)
{
    QtMainThreadScheduler scheduler;
    int withdrawnRuns = 0;
    int droppedRuns = 0;
    int repeats = 0;
    ScheduledWork withdrawn = scheduler.after(20ms, [&] { ++withdrawnRuns; });
    withdrawn.cancel();
    withdrawn.cancel();
    { ScheduledWork dropped = scheduler.after(20ms, [&] { ++droppedRuns; }); }
    const auto started = scheduler.now();
    auto ranAt = started;
    ScheduledWork repeating;
    repeating = scheduler.every(15ms, [&] {
        ranAt = scheduler.now();
        if (++repeats == 3)
            repeating.cancel();
    });

    runEventsFor(200ms);
    EXPECT_EQ(withdrawnRuns, 0);
    EXPECT_EQ(droppedRuns, 0);
    EXPECT_EQ(repeats, 3);
    EXPECT_GE(ranAt - started, 45ms);
}

} // namespace
} // namespace palomir

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
