#pragma once

#include "System/PalomirVaultStatus.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace palomir {

// The keyring layer: secret items named by a service and an account. The system keyring
// (PalomirKeyringBackend) serves the process unless another backend is installed; tests install
// an in-memory one to inject faults.
//
// The static operations are the vault's view: its one item, and the per-secret items that
// earlier releases left behind (legacy items, read and deleted only).
class PalomirSecretBackend {
public:
    static constexpr const char* kVaultService = "com.corbenhale.palomir.vault";
    static constexpr const char* kVaultAccount = "secrets";

    // What a look-up found. "Not found" means the keyring answered and holds no such item;
    // "unavailable" means it could not answer (no secret service, locked, refused), so nothing
    // may be concluded about the item.
    struct Lookup {
        enum class Result { found, notFound, unavailable };

        static Lookup found(std::string data) { return {Result::found, std::move(data), PalomirVaultStatus::ok()}; }
        static Lookup notFound() { return {Result::notFound, {}, PalomirVaultStatus::ok()}; }
        static Lookup unavailable(PalomirVaultStatus failure) { return {Result::unavailable, {}, std::move(failure)}; }

        Result result;
        std::string data;           // the item's bytes when found
        PalomirVaultStatus failure; // the keyring's code and sentence when unavailable
    };

    virtual ~PalomirSecretBackend() = default;

    // Each is one blocking keyring call; none throws.
    virtual Lookup find(const std::string& service, const std::string& account) = 0;
    // Creates the item or replaces its data.
    virtual PalomirVaultStatus save(const std::string& service, const std::string& account, std::string_view data) = 0;
    // Deletes the item; a missing item is no failure, and the outcome is not reported.
    virtual void erase(const std::string& service, const std::string& account) = 0;

    // The backend the static operations use.
    static std::shared_ptr<PalomirSecretBackend> current();
    // Replaces it and returns the previous one. The vault's in-memory copy belongs to the
    // backend it was read from: callers discard it (PalomirSecretVault::discardCache).
    static std::shared_ptr<PalomirSecretBackend> install(std::shared_ptr<PalomirSecretBackend> backend);

    // The vault item.
    static Lookup read();
    static PalomirVaultStatus write(std::string_view data);

    // A legacy item's data; none when it is missing or the keyring cannot answer.
    static std::optional<std::string> readLegacy(const std::string& service, const std::string& account);
    static void deleteLegacy(const std::string& service, const std::string& account);
};

} // namespace palomir
