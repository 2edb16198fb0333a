#include "Scheduling/BackgroundWork.h"

#include "TestSupport/CoreApplication.h"
#include "TestSupport/MainLoop.h"

#include <QObject>

#include <pthread.h>
#include <sched.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace palomir {
namespace {

// Enough hand-offs that a missing happens-before edge is reported under ThreadSanitizer: the
// values are plain memory a worker writes and the main thread reads after the hop, while the
// worker still runs (a join would order them anyway).
constexpr int kPosts = 300;
// Enough posts racing the main thread that Qt's last reference to a call falls to the posting
// thread now and then.
constexpr int kRacingPosts = 20000;

TEST(BackgroundWork, PostedWorkRunsOnTheMainThreadInOrderWhileItsContextLives)
{
    test::coreApplication();
    const auto mainThread = std::this_thread::get_id();
    QObject kept;
    std::array<int, kPosts> written {};
    std::vector<int> seen;
    bool offMainThread = false;

    std::thread worker([&] {
        for (int i = 0; i < kPosts; ++i) {
            written[i] = i * 7;
            auto work = [&, i] {
                offMainThread |= std::this_thread::get_id() != mainThread;
                seen.push_back(written[i]);
            };
            if (i % 2 == 0)
                BackgroundWork::postToMainThread(&kept, work);
            else
                BackgroundWork::postToMainThread(work);
        }
    });
    const bool allRan = test::pumpUntil([&] { return seen.size() >= kPosts; });
    worker.join();
    ASSERT_TRUE(allRan);
    std::vector<int> expected;
    for (int i = 0; i < kPosts; ++i)
        expected.push_back(i * 7);
    EXPECT_EQ(seen, expected);
    EXPECT_FALSE(offMainThread);

    auto dropped = std::make_unique<QObject>();
    bool droppedRan = false;
    BackgroundWork::postToMainThread(QPointer<QObject>(dropped.get()), [&] { droppedRan = true; });
    dropped.reset();
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(droppedRan);
}

// Pins threads to the first core the process may use, and lets the main thread have them all back.
class OneCore {
public:
    OneCore()
    {
        pthread_getaffinity_np(pthread_self(), sizeof(all_), &all_);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &all_)) {
                CPU_SET(cpu, &one_);
                break;
            }
        }
        pinCurrentThread();
    }
    ~OneCore() { pthread_setaffinity_np(pthread_self(), sizeof(all_), &all_); }
    OneCore(const OneCore&) = delete;
    OneCore& operator=(const OneCore&) = delete;

    void pinCurrentThread() const { pthread_setaffinity_np(pthread_self(), sizeof(one_), &one_); }

private:
    cpu_set_t all_ {};
    cpu_set_t one_ {};
};

// Qt may leave its last reference to a queued call to the posting thread, which then destroys the
// call after the main thread ran it. Whatever the work captured must end on the main thread all the
// same: a worker left holding the last reference to its own owner would join itself.
TEST(BackgroundWork, WhatPostedWorkCapturesEndsOnTheMainThread)
{
    test::coreApplication();
    const auto mainThread = std::this_thread::get_id();
    std::atomic<int> endedElsewhere = 0;
    int ran = 0;
    struct Capture {
        Capture(std::thread::id mainThread, std::atomic<int>* endedElsewhere)
            : mainThread(mainThread), endedElsewhere(endedElsewhere)
        {
        }
        std::thread::id mainThread;
        std::atomic<int>* endedElsewhere;
        ~Capture()
        {
            if (std::this_thread::get_id() != mainThread)
                ++*endedElsewhere;
        }
    };

    // On one core the posting thread is often preempted right after it posts, so the main thread
    // runs the call before the poster drops its reference.
    const OneCore oneCore;
    std::thread worker([&] {
        oneCore.pinCurrentThread();
        for (int i = 0; i < kRacingPosts; ++i) {
            auto capture = std::make_shared<Capture>(mainThread, &endedElsewhere);
            BackgroundWork::postToMainThread([&ran, capture = std::move(capture)] { ++ran; });
        }
    });
    const bool allRan = test::pumpUntil([&] { return ran >= kRacingPosts; });
    worker.join();
    ASSERT_TRUE(allRan);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(endedElsewhere, 0);
}

TEST(BackgroundWork, RunHandsTheResultOfBlockingWorkToTheMainThread)
{
    test::coreApplication();
    const auto mainThread = std::this_thread::get_id();
    QObject context;
    std::thread::id workedOn;
    std::vector<int> result;
    bool offMainThread = false;

    BackgroundWork::run(
        &context,
        [&] {
            workedOn = std::this_thread::get_id();
            return std::vector<int>(kPosts, 5);
        },
        [&](std::vector<int> values) {
            offMainThread = std::this_thread::get_id() != mainThread;
            result = std::move(values);
        });

    ASSERT_TRUE(test::pumpUntil([&] { return !result.empty(); }));
    EXPECT_EQ(result, std::vector<int>(kPosts, 5));
    EXPECT_NE(workedOn, mainThread);
    EXPECT_FALSE(offMainThread);
}

} // namespace
} // namespace palomir
