#include "Scheduling/LatestSave.h"

#include "TestSupport/CoreApplication.h"
#include "TestSupport/MainLoop.h"

#include <QObject>

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace palomir {
namespace {

// A disk that holds each write until the test lets it through: what was written, in order.
class HeldDisk {
public:
    LatestSave::Save write(int value)
    {
        return [this, value] {
            std::unique_lock lock(mutex_);
            started_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return open_; });
            written_.push_back(value);
        };
    }
    void waitForAWrite()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return started_; });
    }
    void open()
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    std::vector<int> written()
    {
        std::lock_guard lock(mutex_);
        return written_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool started_ = false;
    bool open_ = false;
    std::vector<int> written_;
};

// A save returns while the disk holds its write; those asked meanwhile are skipped for the latest,
// which follows the write under way; a flush waits for it, and the main thread never did.
TEST(LatestSave, ASaveReturnsBeforeTheWriteAndTheLatestOfQuickSavesFollowsIt)
{
    test::coreApplication();
    QObject context;
    HeldDisk disk;
    LatestSave saves("latest-save-test", &context);
    const auto mainThread = std::this_thread::get_id();
    std::thread::id savedOn;
    saves.save([&, first = disk.write(1)] {
        savedOn = std::this_thread::get_id();
        first();
    });
    disk.waitForAWrite();
    for (int value = 2; value <= 40; ++value)
        saves.save(disk.write(value));
    EXPECT_TRUE(disk.written().empty()) << "every save returned while the disk held the first";

    disk.open();
    saves.flush();
    EXPECT_EQ(disk.written(), (std::vector<int> {1, 40}));
    EXPECT_NE(savedOn, mainThread);
}

// The last save asked for is in the file when its owner ends, without a flush.
TEST(LatestSave, TheLastSaveIsWrittenBeforeItsOwnerEnds)
{
    test::coreApplication();
    QObject context;
    HeldDisk disk;
    {
        LatestSave saves("latest-save-test", &context);
        saves.save(disk.write(1));
        disk.waitForAWrite();
        saves.save(disk.write(2));
        disk.open();
    }
    EXPECT_EQ(disk.written(), (std::vector<int> {1, 2}));
}

// A failed save is told on the main thread by its sentence, and a later save still runs.
TEST(LatestSave, AFailedSaveIsToldOnTheMainThreadWhileItsContextLives)
{
    test::coreApplication();
    auto context = std::make_unique<QObject>();
    std::vector<std::string> told;
    std::thread::id toldOn;
    LatestSave saves("latest-save-test", context.get(), [&](const std::string& sentence) {
        told.push_back(sentence);
        toldOn = std::this_thread::get_id();
    });
    saves.save([] { throw std::runtime_error("The list could not be saved."); });
    saves.flush();
    EXPECT_TRUE(told.empty()) << "told through the main thread's queue";
    ASSERT_TRUE(test::pumpUntil([&] { return !told.empty(); }));
    EXPECT_EQ(told, std::vector<std::string> {"The list could not be saved."});
    EXPECT_EQ(toldOn, std::this_thread::get_id());

    bool written = false;
    saves.save([&] { written = true; });
    saves.flush();
    EXPECT_TRUE(written);

    saves.save([] { throw std::runtime_error("Gone."); });
    saves.flush();
    context.reset();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(told.size(), 1u) << "nothing is told once the context has gone";
}

} // namespace
} // namespace palomir
