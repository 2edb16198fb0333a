#include "Support/ExecutorTimer.h"
#include "Support/SerialExecutor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

using namespace palomir;
using namespace std::chrono_literals;

namespace {

TEST(ExecutorTimer, FiresOnTheExecutorAfterItsDelayAndARestartReplacesTheJob)
{
    // Declared before the executor, whose worker sets it: it must outlive the worker.
    std::promise<std::pair<int, bool>> fired;
    SerialExecutor executor("test timer");
    ExecutorTimer timer(executor);
    const auto started = std::chrono::steady_clock::now();
    executor.submit([&] {
        timer.start(50ms, [&] { fired.set_value({1, executor.isCurrent()}); });
        timer.start(80ms, [&] { fired.set_value({2, executor.isCurrent()}); });
    }).get();
    auto outcome = fired.get_future();
    ASSERT_EQ(outcome.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(outcome.get(), std::make_pair(2, true));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 80ms);
}

TEST(ExecutorTimer, ACancelledJobNeverRunsEvenWhenItsPostIsQueued)
{
    std::vector<int> ran;
    SerialExecutor executor("test timer");
    ExecutorTimer timer(executor);
    // The timer comes due while the executor is busy, so its post waits in the queue; the cancel
    // comes before the post runs.
    executor.submit([&] {
        timer.start(1ms, [&] { ran.push_back(1); });
        std::this_thread::sleep_for(100ms);
        timer.cancel();
    }).get();
    executor.submit([] {}).get();
    EXPECT_TRUE(ran.empty());
}

} // namespace
