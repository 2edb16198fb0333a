#pragma once

#include "Support/UUID.h"

#include <array>
#include <optional>
#include <string>

namespace palomir {

// Each stream destination's key, kept only in the vault's `streamKeys` under the destination's
// identifier text: never in a file, a log line or a trace. Keys that earlier releases kept as
// items of their own are moved into the vault the first time they are asked for. Any thread.
class StreamKeys {
public:
    static constexpr const char* kSubject = "stream key";
    // Earlier releases' per-destination items, read in this order. Only the first is ever
    // deleted; the others belong to releases that may still be installed.
    static constexpr std::array<const char*, 3> kLegacyServices = {
        "com.corbenhale.palomir.stream",
        "com.corbenhale.tarn.stream",
        "com.quillmarsh.tarn.stream",
    };

    // The vault's key, else the first older item whose data is UTF-8 (copied into the vault, the
    // item left in place), else none. Never fails.
    static std::optional<std::string> key(const UUID& id);

    // Saves the key; an empty key removes it as remove() does. Throws PalomirSecretStoreError
    // (subject "stream key") when the keyring refuses it; the process then goes on seeing the
    // key it had before, so a key the operator was told is unsaved is never served or written.
    static void store(const std::string& key, const UUID& id);

    // Removes the key from the vault and deletes the newest older item. Never fails.
    static void remove(const UUID& id);

private:
    static std::optional<std::string> legacyKey(const std::string& account);
};

} // namespace palomir
