#pragma once

#include "System/PalomirVaultStatus.h"

#include <exception>
#include <string>

namespace palomir {

// A secret that could not be saved in the keyring. what() is "The <subject> could not be saved. "
// followed by the keyring's own sentence.
class PalomirSecretStoreError : public std::exception {
public:
    PalomirSecretStoreError(PalomirVaultStatus status, std::string subject);

    const PalomirVaultStatus& status() const { return status_; }
    const std::string& subject() const { return subject_; }
    const std::string& errorDescription() const { return sentence_; }
    const char* what() const noexcept override { return sentence_.c_str(); }

private:
    PalomirVaultStatus status_;
    std::string subject_;
    std::string sentence_;
};

} // namespace palomir
