// Camera sign-ins that earlier versions kept as keyring items of their own are read once and moved
// into the vault. An item's bytes decode as the vault's credential object or not at all, and what
// decodes survives the vault's own document unchanged, as the take-over stores it.
#include "System/PalomirSecretVault.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using palomir::PalomirSecretVault;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto credential = PalomirSecretVault::Credential::fromJSON(nlohmann::json::parse(bytes, nullptr, false));
    if (!credential)
        return 0;
    PalomirSecretVault::Contents contents;
    contents.cameraCredentials.emplace("00000000-0000-0000-0000-000000000001", *credential);
    const auto document = contents.encode();
    if (document && PalomirSecretVault::Contents::decode(*document) != contents)
        std::abort();
    return 0;
}
