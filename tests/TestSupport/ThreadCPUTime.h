#pragma once

#include <chrono>
#include <ctime>

namespace palomir::test {

// CPU time the calling thread has used so far: a measure of work that a loaded machine does not
// stretch the way it stretches wall time.
inline std::chrono::nanoseconds threadCPUTime()
{
    timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

} // namespace palomir::test
