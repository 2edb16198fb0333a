#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

namespace palomir::test {

// What ffprobe reads from a written file: its streams (with packets counted) and its format.
class Ffprobe {
public:
    // The parsed report, or null when ffprobe cannot read the file.
    static nlohmann::json read(const std::filesystem::path& file);
    // The first stream of the kind ("video" or "audio"), or null.
    static nlohmann::json stream(const nlohmann::json& report, const std::string& kind);
};

} // namespace palomir::test
