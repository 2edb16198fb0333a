#include "Support/BlockingIOPool.h"
#include "Support/SerialExecutor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>

using namespace palomir;

namespace {

TEST(SerialExecutor, RunsTasksInOrderOnOneThreadAndDrainsOnStop)
{
    std::vector<int> seen;
    std::thread::id worker;
    {
        SerialExecutor executor("test serial");
        for (int i = 0; i < 100; ++i)
            executor.post([&, i] {
                seen.push_back(i);
                worker = std::this_thread::get_id();
            });
        EXPECT_EQ(executor.submit([&] { return executor.isCurrent(); }).get(), true);
        EXPECT_FALSE(executor.isCurrent());
        executor.stop();
        EXPECT_FALSE(executor.post([] {}));
        EXPECT_THROW(executor.submit([] { return 1; }).get(), std::runtime_error);
    }
    ASSERT_EQ(seen.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(seen[static_cast<std::size_t>(i)], i);
    EXPECT_NE(worker, std::this_thread::get_id());
}

TEST(SerialExecutor, QueueIsBoundedAndStopFromOwnTaskDoesNotDeadlock)
{
    // Declared before the executor: its worker waits on them, so they must outlive its join.
    std::latch started(1), release(1), drained(1);
    SerialExecutor executor("test bound");
    executor.post([&] {
        started.count_down();
        release.wait();
    });
    started.wait(); // the worker holds this task, so the queue below starts empty
    for (std::size_t i = 1; i < WorkerPool::kMaxQueuedTasks; ++i)
        ASSERT_TRUE(executor.post([] {})) << "task " << i;
    ASSERT_TRUE(executor.post([&] { drained.count_down(); }));

    EXPECT_FALSE(executor.post([] {}));
    auto refused = executor.submit([] { return true; });
    ASSERT_EQ(refused.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_THROW(refused.get(), std::runtime_error);

    release.count_down();
    drained.wait();
    auto stopped = executor.submit([&] {
        executor.stop();
        return true;
    });
    ASSERT_EQ(stopped.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_TRUE(stopped.get());
    EXPECT_FALSE(executor.post([] {}));
}

TEST(BlockingIOPool, RunsBlockingTasksSideBySide)
{
    // Eight tasks that each wait for all the others can only finish when they run at once.
    std::latch together(BlockingIOPool::kWorkers);
    std::vector<std::future<bool>> done;
    for (std::size_t i = 0; i < BlockingIOPool::kWorkers; ++i)
        done.push_back(BlockingIOPool::shared().submit([&] {
            together.arrive_and_wait();
            return true;
        }));
    for (auto& f : done) {
        ASSERT_EQ(f.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        EXPECT_TRUE(f.get());
    }
}

} // namespace

namespace {

TEST(SerialExecutor, DestroyedFromItsOwnTaskFinishesSafely)
{
    auto executor = std::make_shared<SerialExecutor>("test self-destroy");
    std::promise<void> destroyed;
    auto done = destroyed.get_future();
    executor->post([&executor, &destroyed] {
        executor.reset(); // the last owner lets go on the executor's own thread
        destroyed.set_value();
    });
    EXPECT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // let the detached worker end
}

} // namespace
