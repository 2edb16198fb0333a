#pragma once

#include "Support/UUID.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace palomir {

// The rules of the operator's preset names: their key, what a typed name is stored as, and their
// persisted form (one JSON object of strings under "cameraPresetNames").
class PresetNames {
public:
    using Names = std::map<std::string, std::string>;

    static constexpr const char* kSettingsKey = "cameraPresetNames";
    // Longer names keep their first this many code points.
    static constexpr std::size_t kMaxCodePoints = 64;

    // "<camera UUID in upper case>-<preset number>".
    static std::string key(const UUID& camera, int preset);
    // The name as stored: white space and line breaks trimmed from both ends, then its first 64
    // code points. None when nothing is left or it is the preset's own number (the default name).
    static std::optional<std::string> stored(std::string_view typed, int preset);

    static nlohmann::json encoded(const Names& names);
    // The names when the value is an object whose every member is a string; none otherwise.
    static std::optional<Names> decoded(const nlohmann::json& value);
};

} // namespace palomir
