#pragma once

#include "System/PalomirSecretBackend.h"

namespace palomir {

// Secret items in the desktop keyring over the Secret Service (libsecret), as items with the
// attributes "service" and "account" in the default collection. Look-ups never prompt: an item
// in a locked collection reads as unavailable. Any thread.
class PalomirKeyringBackend final : public PalomirSecretBackend {
public:
    Lookup find(const std::string& service, const std::string& account) override;
    PalomirVaultStatus save(const std::string& service, const std::string& account, std::string_view data) override;
    void erase(const std::string& service, const std::string& account) override;
};

} // namespace palomir
