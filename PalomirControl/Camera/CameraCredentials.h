#pragma once

#include "Support/UUID.h"
#include "System/PalomirSecretVault.h"

#include <future>
#include <optional>
#include <vector>

namespace palomir {

// Each camera's user name and password, kept in the secret vault under the camera's identifier
// and served from an in-memory cache, which keeps "no sign-in" too until one is saved. Sign-ins
// that earlier releases kept one keyring item per camera are taken over on first look-up. Any
// thread; the cache's lock is never held while the vault or the keyring is called.
class CameraCredentials {
public:
    using Credential = PalomirSecretVault::Credential;

    static constexpr const char* kSubject = "camera password";

    // The camera's sign-in, or none. May block on the keyring when it is not cached yet. A miss
    // is cached once the keyring has answered; while it cannot, the next call asks again.
    static std::optional<Credential> credential(const UUID& id);

    // True when credential(id) answers from memory, without the keyring.
    static bool isCached(const UUID& id);

    // Loads the vault and the given cameras' sign-ins into memory on a background thread, so later
    // look-ups are answered from the cache. The future is ready when that is done.
    static std::future<void> warm(std::vector<UUID> cameraIDs);

    // credential(id) on a background thread, for callers that must not block.
    static std::future<std::optional<Credential>> credentialOffActor(const UUID& id);

    // Saves the sign-in in the vault, then the cache (replacing a cached miss). Throws PalomirSecretStoreError (subject
    // "camera password") when the keyring refuses; the cache then keeps its old sign-in, and a
    // cached miss is dropped (the vault's memory may hold the change).
    static void store(const std::string& username, const std::string& password, const UUID& id);

    // Forgets the sign-in in the cache, the vault and the newest legacy item. Never fails.
    static void remove(const UUID& id);

    // Empties the cache; for a switch of secret backend.
    static void discardCache();
};

} // namespace palomir
