/*
 * Keeps secrets in a map under one mutex, and lets a test delay, fail and count the look-ups and
 * saves made through the backend. Each of the two gates pairs a flag with a release counter: a
 * caller that finds the flag set waits until the counter differs from the value it saw on arrival.
 * put() and item() pass by the gates, failures and counts, so a test can set up and inspect items
 * at any time. MemorySecretScope puts such a backend in place and later restores the previous one.
 */
#include "TestSupport/MemorySecretBackend.h"

#include "Camera/CameraCredentials.h"
#include "System/PalomirSecretVault.h"

namespace palomir::test {

PalomirSecretBackend::Lookup MemorySecretBackend::find(const std::string& service, const std::string& account)
{
    std::unique_lock lock(mutex_);
    // Counted before the gate, so a look-up that is still held, or about to fail, already shows in
    // finds().
    ++finds_[{service, account}];
    if (gateHeld_) {
        // Let through by the next release, even when the gate is held again before this wakes.
        const std::uint64_t release = releases_;
        ++waitingFinds_;
        // Waiting gives up the mutex, so the test can still change items and switches or open the
        // gate.
        gateOpened_.wait(lock, [this, release] { return releases_ != release; });
        --waitingFinds_;
    }
    // Checked after the gate: a failure set or lifted while the look-up was held decides its
    // answer.
    if (unavailable_)
        return Lookup::unavailable(*unavailable_);
    auto it = items_.find({service, account});
    return it == items_.end() ? Lookup::notFound() : Lookup::found(it->second);
}

PalomirVaultStatus MemorySecretBackend::save(const std::string& service, const std::string& account, std::string_view data)
{
    std::unique_lock lock(mutex_);
    // Counts attempts, so held and refused saves are included.
    ++saves_;
    if (savesHeld_) {
        const std::uint64_t release = saveReleases_;
        ++waitingSaves_;
        saveGateOpened_.wait(lock, [this, release] { return saveReleases_ != release; });
        --waitingSaves_;
    }
    // Without an account every save is refused; with one, the account alone is compared, under
    // whatever service. A refused save leaves the stored item as it was.
    if (saveFailure_ && (!saveFailureAccount_ || *saveFailureAccount_ == account))
        return *saveFailure_;
    items_[{service, account}] = std::string(data);
    return PalomirVaultStatus::ok();
}

void MemorySecretBackend::erase(const std::string& service, const std::string& account)
{
    std::lock_guard lock(mutex_);
    // While unavailable the item stays, and the caller gets no sign of it.
    if (!unavailable_)
        items_.erase({service, account});
}

void MemorySecretBackend::setUnavailable(std::optional<PalomirVaultStatus> failure)
{
    std::lock_guard lock(mutex_);
    unavailable_ = std::move(failure);
}

void MemorySecretBackend::setSaveFailure(std::optional<PalomirVaultStatus> failure, std::optional<std::string> account)
{
    std::lock_guard lock(mutex_);
    saveFailure_ = std::move(failure);
    saveFailureAccount_ = std::move(account);
}

void MemorySecretBackend::put(const std::string& service, const std::string& account, std::string data)
{
    std::lock_guard lock(mutex_);
    items_[{service, account}] = std::move(data);
}

std::optional<std::string> MemorySecretBackend::item(const std::string& service, const std::string& account) const
{
    std::lock_guard lock(mutex_);
    auto it = items_.find({service, account});
    return it == items_.end() ? std::nullopt : std::optional(it->second);
}

int MemorySecretBackend::finds(const std::string& service, const std::string& account) const
{
    std::lock_guard lock(mutex_);
    // Asking for a name never looked up gives 0 and adds no entry.
    auto it = finds_.find({service, account});
    return it == finds_.end() ? 0 : it->second;
}

void MemorySecretBackend::holdLookups()
{
    std::lock_guard lock(mutex_);
    gateHeld_ = true;
}

void MemorySecretBackend::releaseLookups()
{
    {
        std::lock_guard lock(mutex_);
        gateHeld_ = false;
        // Changed under the mutex, so a waiter cannot check the old count and then miss the
        // notification before it sleeps.
        ++releases_;
    }
    gateOpened_.notify_all();
}

int MemorySecretBackend::heldLookups() const
{
    std::lock_guard lock(mutex_);
    return waitingFinds_;
}

void MemorySecretBackend::holdSaves()
{
    std::lock_guard lock(mutex_);
    savesHeld_ = true;
}

void MemorySecretBackend::releaseSaves()
{
    {
        std::lock_guard lock(mutex_);
        savesHeld_ = false;
        ++saveReleases_;
    }
    saveGateOpened_.notify_all();
}

int MemorySecretBackend::heldSaves() const
{
    std::lock_guard lock(mutex_);
    return waitingSaves_;
}

int MemorySecretBackend::saves() const
{
    std::lock_guard lock(mutex_);
    return saves_;
}

// backend_ is declared before previous_, so it exists when install() is given it; the order of the
// members must stay so.
MemorySecretScope::MemorySecretScope() : previous_(PalomirSecretBackend::install(backend_))
{
    PalomirSecretVault::discardCache();
    CameraCredentials::discardCache();
}

MemorySecretScope::~MemorySecretScope()
{
    // The backend is swapped before the caches are emptied; the other way round, a read in between
    // could fill them again from the test's backend.
    PalomirSecretBackend::install(previous_);
    PalomirSecretVault::discardCache();
    CameraCredentials::discardCache();
}

} // namespace palomir::test
