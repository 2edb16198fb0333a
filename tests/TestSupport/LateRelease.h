#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace palomir::test {

// Lets a held peer (a keyring, a device, a disk) go from another thread as soon as the caller
// under test has moved on, or after `limit` when it never does. A call that waited for the peer
// comes back only after that limit, so it shows as not having moved on in time; one that never
// waits frees the peer at once.
class LateRelease {
public:
    explicit LateRelease(std::function<void()> release, std::chrono::seconds limit = std::chrono::seconds(20));
    ~LateRelease();
    LateRelease(const LateRelease&) = delete;
    LateRelease& operator=(const LateRelease&) = delete;

    // Called once the calls under test have returned: frees the peer, and says whether that was
    // before the limit.
    bool movedOnInTime();

private:
    std::mutex mutex_;
    std::condition_variable movedOnChanged_;
    bool movedOn_ = false;
    bool releasedByTimeOut_ = false;
    std::thread releaser_;
};

} // namespace palomir::test
