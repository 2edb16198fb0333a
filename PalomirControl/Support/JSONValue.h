#pragma once

#include "Support/UUID.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace palomir {

// Strict, non-throwing reads of decoded JSON for model readers: a value of the wrong type is
// reported as none, never coerced (a port written as "80" or 80.5 is not an integer). Value reads
// (toInt64, toString) take the value itself; member reads take the object and a key and give none
// when the member is missing, null or of another JSON type, for decoders that fail as a whole on
// the first bad member.
namespace JSONValue {

// Every file and line the system reads as JSON holds records a few levels deep; far deeper text is
// hostile or damaged, and its indented rewrite grows with the square of its depth.
inline constexpr std::size_t kMaxDepth = 64;
// Far beyond any real settings or list file.
inline constexpr std::size_t kMaxTextBytes = 16 * 1024 * 1024;

// The one way text from outside becomes JSON: a discarded value (`is_discarded()`) for text that is
// not JSON, is larger than kMaxTextBytes or nests arrays and objects deeper than kMaxDepth. Never
// throws.
nlohmann::json parse(std::string_view text);

// The member of an object, or null when the object lacks it or holds JSON null there (both mean
// "no value" in model files). Also null when `object` is not an object.
const nlohmann::json* member(const nlohmann::json& object, std::string_view key);

// An integer that fits in 64 signed bits; none for floats, texts, and integers out of range.
std::optional<std::int64_t> toInt64(const nlohmann::json& value);

// A string's text; none for any other type.
std::optional<std::string> toString(const nlohmann::json& value);

// An optional member: missing or null leaves `out` none and succeeds; a present value must convert.
template <typename T, typename Convert>
bool readOptional(const nlohmann::json& object, std::string_view key, std::optional<T>& out, Convert convert)
{
    const auto* value = member(object, key);
    if (!value)
        return true;
    out = convert(*value);
    return out.has_value();
}

std::optional<std::string> string(const nlohmann::json& object, const char* key);
std::optional<bool> boolean(const nlohmann::json& object, const char* key);
// An integer JSON number that fits a signed 64-bit integer (fractions fail).
std::optional<std::int64_t> integer(const nlohmann::json& object, const char* key);
// A member that may be left out: missing or null gives an empty inner value, a number gives it,
// any other type gives none (a decoding failure).
std::optional<std::optional<double>> optionalNumber(const nlohmann::json& object, const char* key);
// A string in canonical UUID form.
std::optional<UUID> uuid(const nlohmann::json& object, const char* key);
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

} // namespace JSONValue

} // namespace palomir
