#pragma once

#include "Support/JSONValue.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace palomir {

// The rules the model stores share for a file that holds one JSON array of records (a `toJSON()`
// member and a static `fromJSON` per record): where it lives, its text form, its all-or-nothing
// reading, and keeping a damaged file before a save replaces it.
class ModelListFile {
public:
    // `fileName` in the application's model folder (made with its parents, else the per-user
    // fallback). Empty when there is no usable folder, so a save fails instead of writing to the
    // working folder.
    static std::filesystem::path resolved(const char* fileName);

    // Pretty-printed with sorted keys; broken UTF-8 in a text is repaired, not thrown.
    template <typename Record>
    static std::string encode(const std::vector<Record>& records)
    {
        auto array = nlohmann::json::array();
        for (const auto& record : records)
            array.push_back(record.toJSON());
        return encodeArray(array);
    }

    // All or nothing: one bad record fails the whole list. Never throws.
    template <typename Record>
    static std::optional<std::vector<Record>> decode(std::string_view text)
    {
        return JSONValue::allElements(JSONValue::parse(text), Record::fromJSON);
    }

    // The file's list; empty when it is missing, unreadable or does not decode.
    template <typename Record>
    static std::vector<Record> load(const std::filesystem::path& url)
    {
        auto text = url.empty() ? std::nullopt : read(url);
        auto records = text ? decode<Record>(*text) : std::nullopt;
        return records ? std::move(*records) : std::vector<Record>();
    }

    // Before a save replaces the file: one that is there, holds bytes and does not decode is
    // copied aside (UnreadableFileCopy). False only when that copy could not be made.
    template <typename Record>
    static bool keepIfDamaged(const std::filesystem::path& url)
    {
        return keepIfDamaged(url, [](std::string_view text) { return decode<Record>(text).has_value(); });
    }
    // The same, with the store's own test of a sound file.
    static bool keepIfDamaged(const std::filesystem::path& url, const std::function<bool(std::string_view)>& decodes);

private:
    static std::string encodeArray(const nlohmann::json& array);
    static std::optional<std::string> read(const std::filesystem::path& url);
};

} // namespace palomir
