// A settings file of an earlier identifier holds whatever that version or a hand edit left. Copied
// once into empty settings: every key of an object is taken with its value, the copy is marked
// done, a second copy takes nothing, and anything that is not an object is skipped whole.
#include "Core/PreviousBundleSettings.h"
#include "FuzzScratch.h"
#include "Support/FileUtil.h"
#include "System/SettingsStore.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace palomir;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto earlier = fuzz::scratch() / "earlier.json";
    const auto current = fuzz::scratch() / "current.json";
    std::filesystem::remove(current);
    if (!FileUtil::atomicWrite(earlier, bytes))
        std::abort();
    SettingsStore store(current);
    const auto copied = PreviousBundleSettings::migrate(store, {earlier, fuzz::scratch() / "absent.json"});
    const auto parsed = nlohmann::json::parse(bytes, nullptr, false);
    const std::size_t expected = parsed.is_object() ? parsed.size() : 0;
    if (copied != expected || store.boolValue(PreviousBundleSettings::kMigratedKey) != true)
        std::abort();
    if (parsed.is_object())
        for (const auto& [key, value] : parsed.items())
            if (key != PreviousBundleSettings::kMigratedKey && store.json(key) != value)
                std::abort();
    if (PreviousBundleSettings::migrate(store, {earlier}) != 0)
        std::abort();
    // What was written reads again the same, once the store's write has reached the file.
    if (!store.flush() || SettingsStore(current).json(PreviousBundleSettings::kMigratedKey) != true)
        std::abort();
    return 0;
}
