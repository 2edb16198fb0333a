#pragma once

#include "Support/BlockingIOPool.h"

#include <future>

namespace palomir::test {

// Holds every worker of the shared blocking pool until release() or the end of the scope, so work
// posted there meanwhile waits: a disk that has not answered yet, without a slow disk.
class HeldBlockingPool {
public:
    HeldBlockingPool()
    {
        for (std::size_t worker = 0; worker < BlockingIOPool::kWorkers; ++worker)
            BlockingIOPool::shared().post([released = released_] { released.wait(); });
    }
    ~HeldBlockingPool() { release(); }
    HeldBlockingPool(const HeldBlockingPool&) = delete;
    HeldBlockingPool& operator=(const HeldBlockingPool&) = delete;

    void release()
    {
        if (!releasedOnce_)
            release_.set_value();
        releasedOnce_ = true;
    }

private:
    std::promise<void> release_;
    std::shared_future<void> released_ = release_.get_future().share();
    bool releasedOnce_ = false;
};

} // namespace palomir::test
