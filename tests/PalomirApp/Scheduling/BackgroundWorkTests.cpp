#include "Scheduling/BackgroundWork.h"

#include "TestSupport/CoreApplication.h"
#include "TestSupport/MainLoop.h"

#include <QObject>

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <thread>
#include <vector>

namespace palomir {
namespace {

// Enough hand-offs that a missing happens-before edge is reported under ThreadSanitizer: the
// values are plain memory a worker writes and the main thread reads after the hop, while the
// worker still runs (a join would order them anyway).
constexpr int kPosts = 300;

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
