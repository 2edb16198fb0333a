/*
 * Converts saved recording presets between structs and JSON, singly or as lists, and builds a
 * preset from JSON only once all its fields have passed.
 */
#include "Models/CustomRecordingPreset.h"

#include "Support/JSONValue.h"

#include <limits>

namespace palomir {

nlohmann::json CustomRecordingPreset::toJSON() const
{
    nlohmann::json object = {
        {"id", id.string()},
        {"name", name},
        {"codecRawValue", codecRawValue},
        {"quality", quality.rawValue()},
    };
    // Left out when unset, so a missing key is how fromJSON learns that no fixed rate was chosen.
    if (bitRateOverrideMbps)
        object["bitRateOverrideMbps"] = *bitRateOverrideMbps;
    return object;
}

std::optional<CustomRecordingPreset> CustomRecordingPreset::fromJSON(const nlohmann::json& object)
{
    auto id = JSONValue::uuid(object, "id");
    auto name = JSONValue::string(object, "name");
    auto codec = JSONValue::integer(object, "codecRawValue");
    auto qualityText = JSONValue::string(object, "quality");
    // The result has two layers: the outer one is empty for a bad value, the inner one when the
    // key is absent. Only the first rejects the preset.
    auto overrideMbps = JSONValue::optionalNumber(object, "bitRateOverrideMbps");
    if (!id || !name || !codec || !qualityText || !overrideMbps)
        return std::nullopt;
    // Checked before the cast to 32 bits, which would otherwise wrap 4,294,967,296 to 0 and -1 to
    // 4,294,967,295.
    if (*codec < 0 || *codec > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    auto quality = RecordingQuality::fromRawValue(*qualityText);
    if (!quality)
        return std::nullopt;

    return CustomRecordingPreset {*id, std::move(*name), static_cast<std::uint32_t>(*codec), *quality,
                                  *overrideMbps};
}

nlohmann::json CustomRecordingPreset::listToJSON(const std::vector<CustomRecordingPreset>& presets)
{
    auto array = nlohmann::json::array();
    for (const auto& preset : presets)
        array.push_back(preset.toJSON());
    return array;
}

std::optional<std::vector<CustomRecordingPreset>> CustomRecordingPreset::listFromJSON(const nlohmann::json& array)
{
    return JSONValue::allElements(array, fromJSON);
}

} // namespace palomir
