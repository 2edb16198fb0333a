/*
 * Checks that a counting queue runs no more pieces of work than its limit, starts waiting ones in
 * the order they were added, and drops those still waiting when it is destroyed. Started supplies
 * work that stays running until the test calls its `finished`, so the test decides when a place
 * becomes free.
 */
#include "Scheduling/CountingQueue.h"

#include <gtest/gtest.h>

#include <vector>

namespace palomir {
namespace {

// Work that records its start and keeps its `finished` for the test to call.
struct Started {
    std::vector<int> order;
    std::vector<CountingQueue::Finished> finish;

    CountingQueue::Work work(int number)
    {
        // The work points back at this Started, which therefore has to outlive the queue; the test
        // declares it first.
        return [this, number](CountingQueue::Finished finished) {
            order.push_back(number);
            finish.push_back(std::move(finished));
        };
    }
};

TEST(CountingQueueTest, AtMostTheLimitRunAndEachEndStartsTheNextInOrder)
{
    Started started;
    CountingQueue queue(2);
    for (int number = 1; number <= 4; ++number)
        EXPECT_TRUE(queue.add(started.work(number)));
    // Work starts inside add() while a place is free, so no event loop is needed.
    EXPECT_EQ(started.order, (std::vector<int> {1, 2}));
    EXPECT_EQ(queue.running(), 2u);
    EXPECT_EQ(queue.waiting(), 2u);

    started.finish[1]();
    EXPECT_EQ(started.order, (std::vector<int> {1, 2, 3}));
    started.finish[1](); // a second call of one piece's `finished` frees no other place
    EXPECT_EQ(started.order, (std::vector<int> {1, 2, 3}));
    EXPECT_EQ(queue.running(), 2u);

    started.finish[0]();
    EXPECT_EQ(started.order, (std::vector<int> {1, 2, 3, 4}));
    EXPECT_EQ(queue.waiting(), 0u);
}

TEST(CountingQueueTest, WorkThatEndsAtOnceLetsTheRestThroughAndWaitingWorkDiesWithTheQueue)
{
    std::vector<int> order;
    {
        CountingQueue queue(1);
        queue.add([&order](CountingQueue::Finished finished) {
            order.push_back(1);
            finished();
        });
        queue.add([&order](CountingQueue::Finished) { order.push_back(2); });
        queue.add([&order](CountingQueue::Finished) { order.push_back(3); });
        // Piece 1 ended within its own start and made room for 2, which never ends, so 3 is still
        // waiting when the queue goes.
        EXPECT_EQ(order, (std::vector<int> {1, 2}));
    }
    EXPECT_EQ(order, (std::vector<int> {1, 2}));
}

} // namespace
} // namespace palomir
