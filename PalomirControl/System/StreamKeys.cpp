/*
 * Serves stream keys from the vault, keyed by the identifier's text, and falls back to the older
 * per-destination items when the vault has none. A key found that way goes back through store(),
 * so later look-ups end at the vault. Saving and removing both go through
 * PalomirSecretVault::update() but treat a refusal differently: store() asks for the earlier
 * contents back and throws, while remove() ignores the status.
 */
#include "System/StreamKeys.h"

#include "Support/UTF8.h"
#include "System/PalomirSecretBackend.h"
#include "System/PalomirSecretStoreError.h"
#include "System/PalomirSecretVault.h"

namespace palomir {

std::optional<std::string> StreamKeys::key(const UUID& id)
{
    auto account = id.string();
    auto contents = PalomirSecretVault::load();
    if (auto it = contents.streamKeys.find(account); it != contents.streamKeys.end())
        return it->second;
    auto legacy = legacyKey(account);
    if (!legacy)
        return std::nullopt;
    // The caller gets the key whether or not this copy succeeds; a refusing keyring only postpones
    // the move.
    try {
        store(*legacy, id);
    } catch (const PalomirSecretStoreError&) {
        // The older item stays, so the move is tried again at the next look-up.
    }
    return legacy;
}

void StreamKeys::store(const std::string& key, const UUID& id)
{
    if (key.empty()) {
        remove(id);
        return;
    }
    auto status = PalomirSecretVault::update(
        [&](PalomirSecretVault::Contents& contents) { contents.streamKeys[id.string()] = key; },
        PalomirSecretVault::OnFailure::restorePrevious);
    if (!status.isOK())
        throw PalomirSecretStoreError(status, kSubject);
}

void StreamKeys::remove(const UUID& id)
{
    auto account = id.string();
    // A removal the keyring refused still holds for this run; the next write carries it.
    PalomirSecretVault::update([&](PalomirSecretVault::Contents& contents) { contents.streamKeys.erase(account); });
    PalomirSecretBackend::deleteLegacy(kLegacyServices[0], account);
}

std::optional<std::string> StreamKeys::legacyKey(const std::string& account)
{
    for (const char* service : kLegacyServices) {
        auto data = PalomirSecretBackend::readLegacy(service, account);
        // An item that is missing or not valid UTF-8 is passed over, and the next service is
        // tried.
        if (data && UTF8::isValid(*data))
            return data;
    }
    return std::nullopt;
}

} // namespace palomir
