// Decodes arbitrary bytes as a saved list of custom recording presets: nothing may throw, and a
// list that decodes must survive its own encoding unchanged.
#include "Models/CustomRecordingPreset.h"

#include <cstdlib>

using palomir::CustomRecordingPreset;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto array = nlohmann::json::parse(data, data + size, nullptr, false);
    if (array.is_discarded())
        return 0;
    auto presets = CustomRecordingPreset::listFromJSON(array);
    if (!presets)
        return 0;
    auto text = CustomRecordingPreset::listToJSON(*presets).dump();
    auto again = CustomRecordingPreset::listFromJSON(nlohmann::json::parse(text, nullptr, false));
    if (again != presets)
        std::abort();
    return 0;
}
