#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

namespace palomir {

class SettingsStore;

// The one-time copy of the settings saved under the application's two earlier identifiers,
// "com.corbenhale.tarn" then "com.quillmarsh.tarn", each a settings file in its own folder of the
// configuration home. Normally absent; a missing, unreadable or empty one is skipped.
class PreviousBundleSettings {
public:
    static constexpr const char* kMigratedKey = "migratedFromPreviousBundle";

    // The earlier settings files, in the order they are copied from.
    static std::vector<std::filesystem::path> files();

    // Unless `current` has the migrated flag set: copies every key of the earlier files that
    // `current` does not hold yet (a key already present is never overwritten, so the first file
    // wins over the second), then sets the flag, also when nothing was copied. Answers the number
    // of keys copied.
    static std::size_t migrate(SettingsStore& current, const std::vector<std::filesystem::path>& earlier = files());
};

} // namespace palomir
