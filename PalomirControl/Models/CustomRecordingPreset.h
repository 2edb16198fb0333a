#pragma once

#include "Models/RecordingCodec.h"
#include "Models/RecordingQuality.h"
#include "Support/UUID.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace palomir {

// A codec, quality level and optional fixed bit rate that the operator saved under a name. Lists
// of them are kept in the settings as JSON arrays of objects whose keys are the field names.
struct CustomRecordingPreset {
    UUID id = UUID::random();
    std::string name;
    // The media core's codec code; not checked against the known codecs, so a code from a newer
    // version survives a round trip.
    std::uint32_t codecRawValue = static_cast<std::uint32_t>(RecordingCodec::proRes422);
    RecordingQuality quality = RecordingQuality::defaultQuality();
    // Mbit/s; none: the rate comes from the quality level.
    std::optional<double> bitRateOverrideMbps;

    RecordingCodec codec() const { return static_cast<RecordingCodec>(codecRawValue); }

    // The object form; `bitRateOverrideMbps` only when set.
    nlohmann::json toJSON() const;
    // None when a required key is missing or of the wrong type, the id is no UUID, the quality is
    // not one of the five raw values or the codec is outside 0…4,294,967,295.
    static std::optional<CustomRecordingPreset> fromJSON(const nlohmann::json& object);

    static nlohmann::json listToJSON(const std::vector<CustomRecordingPreset>& presets);
    // All or nothing: one bad element fails the whole list.
    static std::optional<std::vector<CustomRecordingPreset>> listFromJSON(const nlohmann::json& array);

    friend bool operator==(const CustomRecordingPreset&, const CustomRecordingPreset&) = default;
};

} // namespace palomir
