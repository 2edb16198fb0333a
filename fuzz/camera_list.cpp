// The camera list file and the secret vault document: both are read back from outside the
// process (a hand-edited or damaged file, another program's keyring item).
#include "Camera/Camera.h"
#include "System/PalomirSecretVault.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto parsed = nlohmann::json::parse(bytes, nullptr, false);
    if (parsed.is_array()) {
        for (const auto& element : parsed) {
            if (auto camera = palomir::Camera::fromJSON(element)) {
                if (!(palomir::Camera::fromJSON(camera->toJSON()) == camera))
                    __builtin_trap(); // a written camera must read back as itself
            }
        }
    }
    if (auto contents = palomir::PalomirSecretVault::Contents::decode(bytes)) {
        if (auto encoded = contents->encode(); encoded && !palomir::PalomirSecretVault::Contents::decode(*encoded))
            __builtin_trap();
    }
    return 0;
}
