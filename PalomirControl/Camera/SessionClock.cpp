#include "Camera/SessionClock.h"

#include <condition_variable>
#include <mutex>

namespace palomir {

namespace {

class SteadySessionClock final : public SessionClock {
public:
    void pause(Duration interval, std::stop_token cancel) override
    {
        // A private wait: nothing but the cancellation ever wakes it early.
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        wake.wait_for(lock, cancel, interval, [] { return false; });
    }
};

} // namespace

SessionClock& SessionClock::steady()
{
    static SteadySessionClock clock;
    return clock;
}

} // namespace palomir
