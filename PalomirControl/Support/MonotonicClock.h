#pragma once

#include <chrono>
#include <functional>

namespace palomir {

// The clock a timed component reads: the monotonic clock in production, a hand-moved time in
// tests, so pacing and timeouts are proven in milliseconds rather than waited for.
using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

} // namespace palomir
