// The settings file holds whatever an older version, a hand edit or a damaged disk left. Loaded
// from those bytes, the store holds exactly the object they parse to (nothing else), and every
// value reads through the application's lenient and exact modes without a fault: a number read as
// text reads back as the same number, list rows are taken only whole, and preset names decode
// only from an object of strings, encoding back to the same value.
#include "Core/PresetNames.h"
#include "Core/SettingsReader.h"
#include "FuzzScratch.h"
#include "Support/FileUtil.h"
#include "System/SettingsStore.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace palomir;

namespace {

void readEveryWay(const SettingsReader& reader, const std::string& key, const nlohmann::json& value)
{
    (void)reader.flag(key);
    (void)reader.exactInteger(key, 0, 100);
    (void)reader.exactNumber(key);
    (void)reader.integerList(key);
    const auto integer = reader.integer(key);
    const auto number = reader.numberIfPresent(key);
    const auto text = reader.string(key);
    if (!number || (value.is_number() && !text))
        std::abort();
    if (value.is_number_integer() && SettingsReader::integerFrom(*text) != integer)
        std::abort();
    if (value.is_number() && SettingsReader::numberFrom(*text) != *number)
        std::abort();
    if (const auto rows = reader.stringLists(key))
        for (const auto& [channel, name] : SettingsReader::channelAudioSources(*rows))
            if (channel < 0)
                std::abort();
    if (const auto names = PresetNames::decoded(value); names && PresetNames::encoded(*names) != value)
        std::abort();
}

// Loaded from the bytes, the store holds what they parse to, each value read every way.
void readBack(std::string_view bytes)
{
    const auto file = fuzz::scratch() / "settings.json";
    if (!FileUtil::atomicWrite(file, bytes))
        std::abort();
    SettingsStore store(file);
    SettingsReader reader(store);
    const auto parsed = nlohmann::json::parse(bytes, nullptr, false);
    if (!parsed.is_object()) {
        // Kept aside for inspection, and nothing read from it.
        if (store.contains("") || !store.unreadableCopy())
            std::abort();
        return;
    }
    for (const auto& [key, value] : parsed.items()) {
        if (store.json(key) != value)
            std::abort();
        readEveryWay(reader, key, value);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    readBack({reinterpret_cast<const char*>(data), size});
    // An unreadable file's move aside is noted.
    fuzz::writeDiagnostics();
    return 0;
}
