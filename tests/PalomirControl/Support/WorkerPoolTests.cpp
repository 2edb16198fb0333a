#include "Support/BlockingIOPool.h"
#include "Support/SerialExecutor.h"
#include "Support/UniqueFd.h"
#include "TestSupport/WaitFor.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <thread>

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

// An actor's executor waits on its socket between tasks: the handler runs there when the
// descriptor turns readable, posts still run at once, and after unwatch nothing more is read. A
// pool of several workers cannot wait on one descriptor and refuses.
TEST(SerialExecutor, WaitsOnAWatchedDescriptorBetweenTasksUntilUnwatched)
{
    int ends[2] = {-1, -1};
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
    UniqueFd readEnd(ends[0]);
    UniqueFd writeEnd(ends[1]);
    SerialExecutor executor("watching");
    std::atomic<int> wakeUps {0};
    std::atomic<bool> onExecutor {true};
    std::uint64_t token = 0;
    ASSERT_TRUE(executor.watch(readEnd.get(), [&] {
        char byte = 0;
        while (::read(readEnd.get(), &byte, 1) == 1) {
        }
        onExecutor = onExecutor && executor.isCurrent();
        ++wakeUps;
    }, token));
    ASSERT_EQ(::write(writeEnd.get(), "a", 1), 1);
    ASSERT_TRUE(test::waitFor([&] { return wakeUps == 1; }, std::chrono::seconds(5)));
    EXPECT_EQ(executor.perform([] { return 7; }), 7);
    executor.unwatch(token);
    executor.perform([] {});
    ASSERT_EQ(::write(writeEnd.get(), "b", 1), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(wakeUps, 1);
    EXPECT_TRUE(onExecutor);

    WorkerPool several("several", 2);
    std::uint64_t refused = 0;
    EXPECT_FALSE(several.watch(readEnd.get(), [] {}, refused));
}
