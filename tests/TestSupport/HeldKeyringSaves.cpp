/*
 * Holds a backend's saves from construction on while a timer thread waits for returned().
 * Whichever comes first, the call or the end of the patience, decides under the mutex whether the
 * release counts as late.
 */
#include "TestSupport/HeldKeyringSaves.h"

namespace palomir::test {

HeldKeyringSaves::HeldKeyringSaves(MemorySecretBackend& backend, std::chrono::milliseconds patience)
    : backend_(backend)
{
    backend_.holdSaves();
    safety_ = std::jthread([this, patience] {
        std::unique_lock lock(mutex_);
        // The flag is checked as well as the signal, so a returned() that comes before this wait
        // still counts.
        if (wake_.wait_for(lock, patience, [this] { return returned_; }))
            return;
        releasedLate_ = true;
        backend_.releaseSaves();
    });
}

HeldKeyringSaves::~HeldKeyringSaves()
{
    returned();
    // Joined before the members it uses are destroyed.
    safety_.join();
    backend_.releaseSaves();
}

void HeldKeyringSaves::returned()
{
    {
        std::lock_guard lock(mutex_);
        returned_ = true;
    }
    wake_.notify_all();
}

bool HeldKeyringSaves::releasedLate() const
{
    std::lock_guard lock(mutex_);
    return releasedLate_;
}

void HeldKeyringSaves::release()
{
    returned();
    backend_.releaseSaves();
}

} // namespace palomir::test
