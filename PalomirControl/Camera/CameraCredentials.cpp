#include "Camera/CameraCredentials.h"

#include "Support/JSONValue.h"
#include "System/PalomirSecretBackend.h"
#include "System/PalomirSecretStoreError.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <mutex>
#include <map>

namespace palomir {

namespace {

// Earlier releases' per-camera items, newest first. Only the newest is ever deleted.
constexpr std::array<const char*, 3> kLegacyServices = {
    "com.corbenhale.palomir.camera",
    "com.corbenhale.tarn.camera",
    "com.quillmarsh.tarn.camera",
};

struct CredentialCache {
    std::mutex lock;
    // None for a camera the keyring holds no sign-in for.
    std::map<UUID, std::optional<CameraCredentials::Credential>> entries;
    // Counts saves, removals and discards: a look-up that began before one keeps no miss.
    std::uint64_t changes = 0;
};

CredentialCache& cache()
{
    // Never destroyed: a look-up posted to a worker may still be writing into it while the process
    // runs its exit handlers.
    static auto* shared = new CredentialCache;
    return *shared;
}

// The cached answer, or none when the keyring must be asked; then also the change count to
// remember a miss under.
std::optional<std::optional<CameraCredentials::Credential>> cached(const UUID& id, std::uint64_t& changes)
{
    auto& c = cache();
    std::lock_guard lock(c.lock);
    changes = c.changes;
    auto it = c.entries.find(id);
    if (it == c.entries.end())
        return std::nullopt;
    return it->second;
}

void remember(const UUID& id, const CameraCredentials::Credential& credential)
{
    auto& c = cache();
    std::lock_guard lock(c.lock);
    ++c.changes;
    c.entries[id] = credential;
}

void rememberMiss(const UUID& id, std::uint64_t changesAtLookUp)
{
    auto& c = cache();
    std::lock_guard lock(c.lock);
    if (c.changes == changesAtLookUp)
        c.entries.emplace(id, std::nullopt);
}

// Before a save or removal: whatever the keyring answers next, a miss no longer holds.
void forgetMiss(const UUID& id)
{
    auto& c = cache();
    std::lock_guard lock(c.lock);
    ++c.changes;
    if (auto it = c.entries.find(id); it != c.entries.end() && !it->second)
        c.entries.erase(it);
}

// A legacy item holds the credential's JSON object.
std::optional<CameraCredentials::Credential> decodeLegacy(const std::string& data)
{
    return CameraCredentials::Credential::fromJSON(JSONValue::parse(data));
}

std::optional<CameraCredentials::Credential> findLegacy(const std::string& account)
{
    for (const char* service : kLegacyServices) {
        auto data = PalomirSecretBackend::readLegacy(service, account);
        if (auto credential = data ? decodeLegacy(*data) : std::nullopt)
            return credential;
    }
    return std::nullopt;
}

} // namespace

std::optional<CameraCredentials::Credential> CameraCredentials::credential(const UUID& id)
{
    std::uint64_t changes = 0;
    if (auto hit = cached(id, changes))
        return *hit;
    auto account = id.string();
    const auto contents = PalomirSecretVault::loadIfAnswered();
    if (contents) {
        const auto& stored = contents->cameraCredentials;
        if (auto it = stored.find(account); it != stored.end()) {
            remember(id, it->second);
            return it->second;
        }
    }
    auto legacy = findLegacy(account);
    if (!legacy) {
        // The keyring answered: the camera has no sign-in until one is saved.
        if (contents)
            rememberMiss(id, changes);
        return std::nullopt;
    }
    try {
        store(legacy->username, legacy->password, id);
    } catch (const PalomirSecretStoreError&) {
        // The legacy item stays, so the take-over is tried again at the next start.
    }
    return legacy;
}

bool CameraCredentials::isCached(const UUID& id)
{
    std::uint64_t changes = 0;
    return cached(id, changes).has_value();
}

std::future<void> CameraCredentials::warm(std::vector<UUID> cameraIDs)
{
    return std::async(std::launch::async, [ids = std::move(cameraIDs)] {
        PalomirSecretVault::load();
        for (const auto& id : ids)
            credential(id);
    });
}

std::future<std::optional<CameraCredentials::Credential>> CameraCredentials::credentialOffActor(const UUID& id)
{
    return std::async(std::launch::async, [id] { return credential(id); });
}

void CameraCredentials::store(const std::string& username, const std::string& password, const UUID& id)
{
    forgetMiss(id);
    auto status = PalomirSecretVault::update([&](PalomirSecretVault::Contents& contents) {
        contents.cameraCredentials[id.string()] = Credential{username, password};
    });
    if (!status.isOK())
        throw PalomirSecretStoreError(status, kSubject);
    remember(id, Credential{username, password});
}

void CameraCredentials::remove(const UUID& id)
{
    {
        auto& c = cache();
        std::lock_guard lock(c.lock);
        ++c.changes;
        c.entries.erase(id);
    }
    auto account = id.string();
    PalomirSecretVault::update([&](PalomirSecretVault::Contents& contents) {
        contents.cameraCredentials.erase(account);
    });
    PalomirSecretBackend::deleteLegacy(kLegacyServices[0], account);
}

void CameraCredentials::discardCache()
{
    auto& c = cache();
    std::lock_guard lock(c.lock);
    ++c.changes;
    c.entries.clear();
}

} // namespace palomir
