/*
 * Exercises the handover of received bytes from a pushing side to a taking side. Only bytes of the
 * connection last accepted are kept, and push returns true just when its caller has to post a take
 * job. A take empties the queue, so the next push asks for a job again.
 */
#include "Support/InboundQueue.h"

#include <gtest/gtest.h>

using namespace palomir;

using Bytes = std::vector<std::uint8_t>;

TEST(InboundQueue, OneTakeJobCarriesEverythingOfTheAcceptedConnection)
{
    InboundQueue queue(8);
    queue.accept(1);
    EXPECT_TRUE(queue.push(1, Bytes {1, 2}));  // the caller posts a take job
    EXPECT_FALSE(queue.push(1, Bytes {3}));    // one is already in flight
    EXPECT_FALSE(queue.push(7, Bytes {9}));    // not the accepted connection
    auto batch = queue.take();
    EXPECT_EQ(batch.connection, 1u);
    EXPECT_EQ(batch.bytes, (Bytes {1, 2, 3}));
    EXPECT_FALSE(batch.overflowed);
    EXPECT_TRUE(queue.push(1, Bytes {4}));
}

TEST(InboundQueue, ATakeJobPostedForAReplacedConnectionHandsOnTheNextOnesBytes)
{
    InboundQueue queue(8);
    queue.accept(1);
    EXPECT_TRUE(queue.push(1, Bytes {1}));
    queue.accept(2); // the actor replaced the connection before the job ran
    // The job asked for under connection 1 is still outstanding, so no second one is wanted; that
    // job's take carries 5 and 6, and byte 1 is gone.
    EXPECT_FALSE(queue.push(2, Bytes {5, 6}));
    auto batch = queue.take();
    EXPECT_EQ(batch.connection, 2u);
    EXPECT_EQ(batch.bytes, (Bytes {5, 6}));
}

TEST(InboundQueue, PastTheBoundTheBytesAreDroppedAndTheTakeSaysSo)
{
    InboundQueue queue(4);
    queue.accept(3);
    EXPECT_TRUE(queue.push(3, Bytes {1, 2, 3}));
    // Three bytes held plus two make 5, past the bound of 4, so the three already queued are lost
    // as well.
    EXPECT_FALSE(queue.push(3, Bytes {4, 5}));
    EXPECT_FALSE(queue.push(3, Bytes {6}));
    auto batch = queue.take();
    EXPECT_TRUE(batch.overflowed);
    EXPECT_TRUE(batch.bytes.empty());
    queue.accept(0);
    EXPECT_FALSE(queue.push(0, Bytes {1}));
    EXPECT_FALSE(queue.push(3, Bytes {1}));
}
