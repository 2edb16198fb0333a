#pragma once

#include "Support/WorkerPool.h"

namespace palomir {

// The shared pool for blocking calls (socket exchanges with time-outs, file work) that must not
// hold up an actor's executor or the main thread.
class BlockingIOPool : public WorkerPool {
public:
    static constexpr std::size_t kWorkers = 8;

    // The process-wide pool, made on first use and kept for the life of the process.
    static BlockingIOPool& shared();

private:
    BlockingIOPool() : WorkerPool("blocking-io", kWorkers) {}
};

} // namespace palomir
