#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace palomir {

// Strict, non-throwing reads of decoded JSON for model readers: a value of the wrong type is
// reported as none, never coerced (a port written as "80" or 80.5 is not an integer).
namespace JSONValue {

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

} // namespace JSONValue

} // namespace palomir
