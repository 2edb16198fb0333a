#pragma once

#include "System/PalomirSecretBackend.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace palomir::test {

// Secret items in memory, with switches that make the keyring unavailable or refuse writes.
class MemorySecretBackend final : public PalomirSecretBackend {
public:
    using Name = std::pair<std::string, std::string>; // service, account

    Lookup find(const std::string& service, const std::string& account) override;
    PalomirVaultStatus save(const std::string& service, const std::string& account, std::string_view data) override;
    void erase(const std::string& service, const std::string& account) override;

    // Look-ups answer "unavailable" with this failure while it is set.
    void setUnavailable(std::optional<PalomirVaultStatus> failure);
    // Saves are refused with this status while it is set (only for that account when given).
    void setSaveFailure(std::optional<PalomirVaultStatus> failure, std::optional<std::string> account = std::nullopt);

    void put(const std::string& service, const std::string& account, std::string data);
    std::optional<std::string> item(const std::string& service, const std::string& account) const;
    std::optional<std::string> vaultDocument() const { return item(kVaultService, kVaultAccount); }

    int finds(const std::string& service, const std::string& account) const;
    int saves() const;
    // While held, every look-up waits (as on a keyring that is slow to answer) until released.
    void holdLookups();
    void releaseLookups();
    // Look-ups waiting at the gate now (a released one counts until it has gone through).
    int heldLookups() const;
    // The same for saves, as on a keyring that asks to be unlocked before it writes.
    void holdSaves();
    void releaseSaves();
    int heldSaves() const;

private:
    mutable std::mutex mutex_;
    std::map<Name, std::string> items_;
    std::map<Name, int> finds_;
    int saves_ = 0;
    std::optional<PalomirVaultStatus> unavailable_;
    std::optional<PalomirVaultStatus> saveFailure_;
    std::optional<std::string> saveFailureAccount_;
    std::condition_variable gateOpened_;
    bool gateHeld_ = false;
    std::uint64_t releases_ = 0;
    int waitingFinds_ = 0;
    std::condition_variable saveGateOpened_;
    bool savesHeld_ = false;
    std::uint64_t saveReleases_ = 0;
    int waitingSaves_ = 0;
};

// Installs a fresh in-memory backend for one test and empties the in-memory vault and credential
// caches on the way in and out, so no test sees another's secrets.
class MemorySecretScope {
public:
    MemorySecretScope();
    ~MemorySecretScope();
    MemorySecretScope(const MemorySecretScope&) = delete;
    MemorySecretScope& operator=(const MemorySecretScope&) = delete;

    MemorySecretBackend& backend() { return *backend_; }

private:
    std::shared_ptr<MemorySecretBackend> backend_ = std::make_shared<MemorySecretBackend>();
    std::shared_ptr<PalomirSecretBackend> previous_;
};

} // namespace palomir::test
