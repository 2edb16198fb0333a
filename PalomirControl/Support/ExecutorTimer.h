#pragma once

#include "Support/WorkerPool.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace palomir {

// A one-shot timer for an actor: once `delay` has passed it posts `job` to the actor's executor.
// Started, restarted and cancelled on that executor, so a cancelled or replaced job never runs,
// even when its post was already queued. One thread of the process waits for every timer and only
// posts; after cancel returns nothing more is posted, so a timer must go before its executor.
class ExecutorTimer {
public:
    explicit ExecutorTimer(WorkerPool& executor);
    ~ExecutorTimer();
    ExecutorTimer(const ExecutorTimer&) = delete;
    ExecutorTimer& operator=(const ExecutorTimer&) = delete;

    // Cancels an earlier start. `job` must hold what it uses weakly: it may run after its owner
    // has begun to go.
    void start(std::chrono::milliseconds delay, std::function<void()> job);
    void cancel();

private:
    WorkerPool& executor_;
    // The start whose job may run, shared with queued jobs (atomic: the destructor may run off the
    // executor while a stale job checks it there).
    std::shared_ptr<std::atomic<std::uint64_t>> current_;
    std::uint64_t waiting_ = 0; // the timer thread's entry; 0: none
};

} // namespace palomir
