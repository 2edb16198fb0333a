/*
 * Carries settings from earlier files into the current store once. migrate reads the files in
 * order, and the flag it sets last makes later calls return at once.
 */
#include "Core/PreviousBundleSettings.h"

#include "Core/SettingsReader.h"
#include "Support/FileUtil.h"
#include "Support/JSONValue.h"
#include "System/PlatformPaths.h"
#include "System/SettingsStore.h"

#include <nlohmann/json.hpp>

namespace palomir {

namespace {

// An earlier settings file is small; a larger one is not a settings file of ours.
constexpr std::uint64_t kLargestEarlierSettings = 16ull * 1024 * 1024;

} // namespace

std::vector<std::filesystem::path> PreviousBundleSettings::files()
{
    // The first parent is this application's own folder, the second the configuration home that
    // holds all of them.
    const auto configHome = PlatformPaths::settingsFile().parent_path().parent_path();
    return {configHome / "com.corbenhale.tarn" / "settings.json", configHome / "com.quillmarsh.tarn" / "settings.json"};
}

std::size_t PreviousBundleSettings::migrate(SettingsStore& current, const std::vector<std::filesystem::path>& earlier)
{
    SettingsReader reader(current);
    if (reader.flag(kMigratedKey))
        return 0;
    std::size_t copied = 0;
    for (const auto& file : earlier) {
        const auto text = FileUtil::readFile(file, kLargestEarlierSettings);
        if (!text)
            continue;
        const auto domain = JSONValue::parse(*text);
        if (!domain.is_object())
            continue;
        for (const auto& [key, value] : domain.items()) {
            // Keys copied from the first file are in current by the time the second is read, so
            // this one test gives both precedence rules.
            if (current.contains(key))
                continue;
            current.setJSON(key, value);
            ++copied;
        }
    }
    reader.setFlag(kMigratedKey, true);
    return copied;
}

} // namespace palomir
