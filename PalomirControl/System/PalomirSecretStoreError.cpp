/*
 * Builds the whole sentence at construction, so what() only hands out a pointer and cannot throw.
 */
#include "System/PalomirSecretStoreError.h"

namespace palomir {

PalomirSecretStoreError::PalomirSecretStoreError(PalomirVaultStatus status, std::string subject)
    : status_(std::move(status)), subject_(std::move(subject)),
      sentence_("The " + subject_ + " could not be saved. " + status_.message())
{
}

} // namespace palomir
