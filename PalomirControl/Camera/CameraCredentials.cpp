#include "Camera/CameraCredentials.h"

#include "System/PalomirSecretBackend.h"
#include "System/PalomirSecretStoreError.h"

#include <nlohmann/json.hpp>

#include <array>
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
    std::map<UUID, CameraCredentials::Credential> entries;
};

CredentialCache& cache()
{
    static CredentialCache shared;
    return shared;
}

std::optional<CameraCredentials::Credential> cached(const UUID& id)
{
    auto& c = cache();
    std::lock_guard lock(c.lock);
    auto it = c.entries.find(id);
    if (it == c.entries.end())
        return std::nullopt;
    return it->second;
}

void remember(const UUID& id, const CameraCredentials::Credential& credential)
{
    auto& c = cache();
    std::lock_guard lock(c.lock);
    c.entries[id] = credential;
}

// A legacy item holds the credential's JSON object.
std::optional<CameraCredentials::Credential> decodeLegacy(const std::string& data)
{
    return CameraCredentials::Credential::fromJSON(nlohmann::json::parse(data, nullptr, false));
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
    if (auto hit = cached(id))
        return hit;
    auto account = id.string();
    auto contents = PalomirSecretVault::load();
    if (auto it = contents.cameraCredentials.find(account); it != contents.cameraCredentials.end()) {
        remember(id, it->second);
        return it->second;
    }
    auto legacy = findLegacy(account);
    if (!legacy)
        return std::nullopt;
    try {
        store(legacy->username, legacy->password, id);
    } catch (const PalomirSecretStoreError&) {
        // The legacy item stays, so the take-over is tried again at the next start.
    }
    return legacy;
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
    c.entries.clear();
}

} // namespace palomir
