#pragma once

#include "Support/Uuid.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace palomir {

// Strict typed reads of one required member of a decoded JSON object (on top of JSONValue), for
// model decoders that fail as a whole on the first missing key or wrong type. None of them throws; each gives none when the
// member is missing, null or of another JSON type.
namespace JsonRead {

std::optional<std::string> string(const nlohmann::json& object, const char* key);
std::optional<bool> boolean(const nlohmann::json& object, const char* key);
// An integer JSON number that fits a signed 64-bit integer (fractions fail).
std::optional<std::int64_t> integer(const nlohmann::json& object, const char* key);
// A member that may be left out: missing or null gives an empty inner value, a number gives it,
// any other type gives none (a decoding failure).
std::optional<std::optional<double>> optionalNumber(const nlohmann::json& object, const char* key);
// A string in canonical UUID form.
std::optional<Uuid> uuid(const nlohmann::json& object, const char* key);
// An array of integers as above; duplicates collapse.
std::optional<std::set<std::int64_t>> integerSet(const nlohmann::json& object, const char* key);

// Every element of a JSON array decoded with `decode`; all or nothing, so one bad element fails
// the whole list and no record is ever half-read.
template <typename Decode>
auto allElements(const nlohmann::json& array, Decode decode)
    -> std::optional<std::vector<typename decltype(decode(array))::value_type>>
{
    using Record = typename decltype(decode(array))::value_type;
    if (!array.is_array())
        return std::nullopt;
    std::vector<Record> records;
    records.reserve(array.size());
    for (const auto& element : array) {
        auto record = decode(element);
        if (!record)
            return std::nullopt;
        records.push_back(std::move(*record));
    }
    return records;
}

} // namespace JsonRead

} // namespace palomir
