#pragma once

#include <chrono>
#include <stop_token>

namespace palomir {

// The pauses a camera session makes between transport calls. The steady clock sleeps; tests put
// in a clock of their own so that runs of pauses (a dead camera's stops) cost no real time.
class SessionClock {
public:
    using Duration = std::chrono::steady_clock::duration;

    virtual ~SessionClock() = default;

    // Sleeps for `interval` on a monotonic clock, ending early once `cancel` is requested.
    virtual void pause(Duration interval, std::stop_token cancel) = 0;

    // The process-wide steady clock.
    static SessionClock& steady();
};

} // namespace palomir
