/*
 * A thread sleeps until movedOnInTime() is called or the limit passes, then runs the release
 * without holding the mutex.
 */
#include "TestSupport/LateRelease.h"

namespace palomir::test {

LateRelease::LateRelease(std::function<void()> release, std::chrono::seconds limit)
{
    releaser_ = std::thread([this, release = std::move(release), limit] {
        {
            std::unique_lock lock(mutex_);
            // wait_for gives the flag's final value, so false means the limit passed first.
            releasedByTimeOut_ = !movedOnChanged_.wait_for(lock, limit, [this] { return movedOn_; });
        }
        release();
    });
}

LateRelease::~LateRelease()
{
    // Harmless after an earlier call, as the thread is then no longer joinable.
    movedOnInTime();
}

bool LateRelease::movedOnInTime()
{
    {
        std::lock_guard lock(mutex_);
        movedOn_ = true;
    }
    movedOnChanged_.notify_all();
    // After the join the release has finished, not merely begun.
    if (releaser_.joinable())
        releaser_.join();
    std::lock_guard lock(mutex_);
    return !releasedByTimeOut_;
}

} // namespace palomir::test
