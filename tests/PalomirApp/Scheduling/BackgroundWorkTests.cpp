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
// values are plain memory a worker writes and the main thread reads after the hop.
constexpr int kPosts = 300;

TEST(BackgroundWork, PostedWorkRunsOnTheMainThreadInOrderWhileItsContextLives)
{
    test::coreApplication();
    const auto mainThread = std::this_thread::get_id();
    QObject kept;
    auto dropped = std::make_unique<QObject>();
    const QPointer<QObject> droppedGuard(dropped.get());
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
            switch (i % 3) {
            case 0: BackgroundWork::postToMainThread(&kept, work); break;
            case 1: BackgroundWork::postToMainThread(droppedGuard, work); break;
            default: BackgroundWork::postToMainThread(work); break;
            }
        }
    });
    worker.join();
    dropped.reset();

    std::vector<int> expected;
    for (int i = 0; i < kPosts; ++i)
        if (i % 3 != 1)
            expected.push_back(i * 7);
    ASSERT_TRUE(test::pumpUntil([&] { return seen.size() >= expected.size(); }));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(seen, expected);
    EXPECT_FALSE(offMainThread);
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
