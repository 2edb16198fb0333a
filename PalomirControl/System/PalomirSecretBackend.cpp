/*
 * Holds the one backend that serves the process behind a mutex and routes the static vault and
 * legacy operations to it. Each of those takes its own shared reference through current() and
 * makes the keyring call after the mutex is released, so a slow keyring does not hold up
 * install(), and a backend swapped out during a call lives until that call returns.
 */
#include "System/PalomirSecretBackend.h"

#include "System/PalomirKeyringBackend.h"

#include <mutex>

namespace palomir {

namespace {

struct Installed {
    std::mutex mutex;
    std::shared_ptr<PalomirSecretBackend> backend = std::make_shared<PalomirKeyringBackend>();
};

Installed& installed()
{
    // Never destroyed: a worker's look-up may still reach the backend while the process runs its
    // exit handlers.
    static auto* state = new Installed;
    return *state;
}

} // namespace

std::shared_ptr<PalomirSecretBackend> PalomirSecretBackend::current()
{
    auto& state = installed();
    std::lock_guard lock(state.mutex);
    return state.backend;
}

std::shared_ptr<PalomirSecretBackend> PalomirSecretBackend::install(std::shared_ptr<PalomirSecretBackend> backend)
{
    auto& state = installed();
    std::lock_guard lock(state.mutex);
    // After the swap the parameter holds the previous backend, which is what goes back to the
    // caller.
    std::swap(state.backend, backend);
    return backend;
}

PalomirSecretBackend::Lookup PalomirSecretBackend::read()
{
    return current()->find(kVaultService, kVaultAccount);
}

PalomirVaultStatus PalomirSecretBackend::write(std::string_view data)
{
    return current()->save(kVaultService, kVaultAccount, data);
}

std::optional<std::string> PalomirSecretBackend::readLegacy(const std::string& service, const std::string& account)
{
    auto lookup = current()->find(service, account);
    if (lookup.result != Lookup::Result::found)
        return std::nullopt;
    return std::move(lookup.data);
}

void PalomirSecretBackend::deleteLegacy(const std::string& service, const std::string& account)
{
    current()->erase(service, account);
}

} // namespace palomir
