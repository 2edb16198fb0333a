#include "Scheduling/QtMainThreadScheduler.h"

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
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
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

} // namespace
} // namespace palomir

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
