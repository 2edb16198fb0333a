#pragma once

#include <chrono>
#include <cstdint>
#include <fstream>

namespace palomir::test {

// Time the calling thread has spent ready to run but waiting for a CPU, as the kernel's scheduler
// statistics count it: what a loaded machine adds to the thread's wall time, apart from its own
// work and its own waits. Zero where the kernel keeps no such count, so a measure that takes it
// off wall time is then measured on wall time alone.
inline std::chrono::nanoseconds threadRunDelay()
{
    std::uint64_t running = 0, waiting = 0;
    std::ifstream schedstat("/proc/thread-self/schedstat");
    if (!(schedstat >> running >> waiting))
        return {};
    return std::chrono::nanoseconds(waiting);
}

} // namespace palomir::test
