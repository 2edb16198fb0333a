/*
 * Keeps the secrets as one decoded document in a process-wide cache and rewrites the whole keyring
 * item at each update. Reads and updates both go through fillCacheLocked, which asks the keyring
 * only while the cache is empty; an update then edits a copy, puts it in the cache and writes it.
 * The mutex stays held across the keyring calls, so two updates cannot lose each other's changes,
 * but other callers wait while the keyring is slow. Functions ending in Locked expect the caller
 * to hold it.
 */
#include "System/PalomirSecretVault.h"

#include "Support/JSONValue.h"
#include "System/PalomirSecretBackend.h"

#include <nlohmann/json.hpp>

#include <mutex>

namespace palomir {

namespace {

constexpr std::int32_t kEncodingFailedCode = -1;
constexpr const char* kEncodingFailedMessage = "The secret store could not be encoded.";

struct VaultState {
    std::mutex lock;
    std::optional<PalomirSecretVault::Contents> cache;
    // The bytes of a document that did not decode, until they are kept aside.
    std::optional<std::string> unreadable;
};

VaultState& state()
{
    // Never destroyed: a worker's look-up may still fill it while the process runs its exit handlers.
    static auto* vault = new VaultState;
    return *vault;
}

// Fills the cache from the keyring when it is empty. Returns the keyring's failure when it could
// not answer; the cache then stays empty so the next call asks again.
std::optional<PalomirVaultStatus> fillCacheLocked(VaultState& vault)
{
    if (vault.cache)
        return std::nullopt;
    auto lookup = PalomirSecretBackend::read();
    using Result = PalomirSecretBackend::Lookup::Result;
    if (lookup.result == Result::unavailable)
        return lookup.failure;
    if (lookup.result == Result::found) {
        vault.cache = PalomirSecretVault::Contents::decode(lookup.data);
        if (!vault.cache)
            vault.unreadable = std::move(lookup.data);
    }
    // Reached when there is no item or it did not decode. An empty Contents, unlike an empty
    // optional, records that the keyring has answered, so later calls do not ask it again.
    if (!vault.cache)
        vault.cache.emplace();
    return std::nullopt;
}

// Writes the whole document, first keeping an undecodable one aside; the keyring's answer.
PalomirVaultStatus vaultWriteLocked(VaultState& vault, const PalomirSecretVault::Contents& contents)
{
    // Encoding comes first, so a text that cannot be encoded leaves both keyring items untouched.
    auto encoded = contents.encode();
    if (!encoded)
        return PalomirVaultStatus::failed(kEncodingFailedCode, kEncodingFailedMessage);
    if (vault.unreadable) {
        auto kept = PalomirSecretBackend::current()->save(PalomirSecretBackend::kVaultService,
                                                          PalomirSecretVault::kUnreadableAccount, *vault.unreadable);
        // Going on here would overwrite the only stored copy of the undecodable document. The
        // bytes stay in `unreadable`, so a later update can try again.
        if (!kept.isOK())
            return kept;
        vault.unreadable.reset();
    }
    return PalomirSecretBackend::write(*encoded);
}

} // namespace

std::optional<PalomirSecretVault::Credential> PalomirSecretVault::Credential::fromJSON(const nlohmann::json& value)
{
    const auto* username = JSONValue::member(value, "username");
    const auto* password = JSONValue::member(value, "password");
    auto user = username ? JSONValue::toString(*username) : std::nullopt;
    auto secret = password ? JSONValue::toString(*password) : std::nullopt;
    if (!user || !secret)
        return std::nullopt;
    return Credential{std::move(*user), std::move(*secret)};
}

std::optional<std::string> PalomirSecretVault::Contents::encode() const
{
    nlohmann::json credentials = nlohmann::json::object();
    for (const auto& [id, credential] : cameraCredentials)
        credentials[id] = {{"username", credential.username}, {"password", credential.password}};
    nlohmann::json document = {{"cameraCredentials", std::move(credentials)},
                               {"streamKeys", nlohmann::json(streamKeys)}};
    try {
        return document.dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt; // a text that is not valid UTF-8
    }
}

std::optional<PalomirSecretVault::Contents> PalomirSecretVault::Contents::decode(std::string_view document)
{
    auto parsed = JSONValue::parse(document);
    const auto* credentials = JSONValue::member(parsed, "cameraCredentials");
    const auto* keys = JSONValue::member(parsed, "streamKeys");
    if (!credentials || !keys || !credentials->is_object() || !keys->is_object())
        return std::nullopt;
    Contents contents;
    for (const auto& [id, value] : credentials->items()) {
        auto credential = Credential::fromJSON(value);
        // One bad entry rejects the whole document. Skipping just that entry would drop its secret
        // for good at the next update, which writes back only what was decoded.
        if (!credential)
            return std::nullopt;
        contents.cameraCredentials.emplace(id, std::move(*credential));
    }
    for (const auto& [id, value] : keys->items()) {
        auto key = JSONValue::toString(value);
        if (!key)
            return std::nullopt;
        contents.streamKeys.emplace(id, std::move(*key));
    }
    return contents;
}

PalomirSecretVault::Contents PalomirSecretVault::load()
{
    return loadIfAnswered().value_or(Contents {});
}

std::optional<PalomirSecretVault::Contents> PalomirSecretVault::loadIfAnswered()
{
    auto& vault = state();
    std::lock_guard lock(vault.lock);
    // A value here is the keyring's failure; none means the cache is filled and can be
    // dereferenced.
    if (fillCacheLocked(vault))
        return std::nullopt;
    return *vault.cache;
}

PalomirVaultStatus PalomirSecretVault::update(const Change& change, OnFailure onFailure)
{
    auto& vault = state();
    std::lock_guard lock(vault.lock);
    // Taken before the cache is filled: if this update is the first to load it, restoring puts
    // back none and the next call reads the keyring again.
    auto previous = vault.cache;
    if (auto failure = fillCacheLocked(vault))
        return *failure;
    // The change works on a copy, so one that throws leaves the cache as it was.
    auto changed = *vault.cache;
    change(changed);
    vault.cache = changed;
    auto status = vaultWriteLocked(vault, changed);
    if (!status.isOK() && onFailure == OnFailure::restorePrevious)
        vault.cache = std::move(previous);
    return status;
}

void PalomirSecretVault::discardCache()
{
    auto& vault = state();
    std::lock_guard lock(vault.lock);
    vault.cache.reset();
    // These bytes came from the old backend too; left here, they would be saved into the new one
    // at its first update.
    vault.unreadable.reset();
}

} // namespace palomir
