#pragma once

#include "System/PalomirVaultStatus.h"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace palomir {

// Every secret of the system (camera sign-ins, stream keys) in one keyring item, service
// "com.corbenhale.palomir.vault", account "secrets", as one compact JSON document. The keyring is
// read once per process; the contents are then served from memory under one lock, and every
// change rewrites the whole item. Any thread.
//
// A keyring that cannot answer is never mistaken for an empty one: load() then gives empty
// contents without keeping them, and update() reads again and, still unable, fails without
// writing, so one saved password can never wipe the others. A document that does not decode is
// kept under account "secrets.unreadable" before the first update replaces it.
class PalomirSecretVault {
public:
    static constexpr const char* kUnreadableAccount = "secrets.unreadable";

    struct Credential {
        std::string username;
        std::string password;

        friend bool operator==(const Credential&, const Credential&) = default;

        // {"username": ..., "password": ...}, both required as strings; other keys are ignored.
        static std::optional<Credential> fromJSON(const nlohmann::json& value);
    };

    struct Contents {
        // Keyed by the camera's identifier in canonical upper-case text.
        std::map<std::string, Credential> cameraCredentials;
        // Keyed by the streaming destination's identifier in canonical upper-case text.
        std::map<std::string, std::string> streamKeys;

        bool empty() const { return cameraCredentials.empty() && streamKeys.empty(); }
        friend bool operator==(const Contents&, const Contents&) = default;

        // Compact JSON with both keys always present; none when a text is not valid UTF-8.
        std::optional<std::string> encode() const;
        // Both keys required, every credential with "username" and "password"; other keys are
        // ignored. None for anything else. Never throws.
        static std::optional<Contents> decode(std::string_view document);
    };

    // The change an update applies. It runs under the vault's lock: it must only edit the
    // contents it is given and must not call the vault again.
    using Change = std::function<void(Contents&)>;

    // The current contents; empty when there is no vault, it does not decode, or the keyring
    // cannot answer (only the last is asked again next time).
    static Contents load();
    // The same, but none while the keyring cannot answer, so a caller can tell "nothing stored"
    // from "not known yet".
    static std::optional<Contents> loadIfAnswered();

    // What the in-memory copy holds after a write the keyring refused (or that could not be
    // encoded). A secret the user was told could not be saved must not be served, nor written
    // later by someone else's successful update: `restorePrevious` puts back the copy as it was
    // before the update (or none, when none had been loaded).
    enum class OnFailure { keepChange, restorePrevious };

    // Applies the change, writes the whole document and reports the keyring's answer. After a
    // failed write the keyring keeps the previous document and the process sees what `onFailure`
    // says; when the keyring cannot be read, nothing changes and the failure is returned.
    static PalomirVaultStatus update(const Change& change, OnFailure onFailure = OnFailure::keepChange);

    // Forgets the in-memory contents so the next call reads the keyring again; for a switch of
    // backend.
    static void discardCache();
};

} // namespace palomir
