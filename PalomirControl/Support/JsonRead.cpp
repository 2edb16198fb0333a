/*
 * Reads one keyed member at a time by pairing JSONValue's member lookup with a type check or
 * conversion. An absent or null member and one of the wrong type end in the same empty result,
 * except in optionalNumber, which keeps them apart.
 */
#include "Support/JsonRead.h"

#include "Support/JSONValue.h"

namespace palomir::JsonRead {

using JSONValue::member;

std::optional<std::string> string(const nlohmann::json& object, const char* key)
{
    const auto* value = member(object, key);
    return value ? JSONValue::toString(*value) : std::nullopt;
}

std::optional<bool> boolean(const nlohmann::json& object, const char* key)
{
    const auto* value = member(object, key);
    if (!value || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

std::optional<std::int64_t> integer(const nlohmann::json& object, const char* key)
{
    const auto* value = member(object, key);
    // toInt64 does the range check, so 80.5 and 9223372036854775808 both give none.
    return value ? JSONValue::toInt64(*value) : std::nullopt;
}

std::optional<std::optional<double>> optionalNumber(const nlohmann::json& object, const char* key)
{
    const auto* value = member(object, key);
    // Absence succeeds with an empty inner value; the plain nullopt further down means a wrong
    // type.
    if (!value)
        return std::optional<double>();
    if (!value->is_number())
        return std::nullopt;
    return std::optional(value->get<double>());
}

std::optional<Uuid> uuid(const nlohmann::json& object, const char* key)
{
    auto text = string(object, key);
    // Text that is present but does not parse gives none, just like a missing member.
    return text ? Uuid::parse(*text) : std::nullopt;
}

std::optional<std::set<std::int64_t>> integerSet(const nlohmann::json& object, const char* key)
{
    const auto* value = member(object, key);
    if (!value || !value->is_array())
        return std::nullopt;
    std::set<std::int64_t> result;
    for (const auto& element : *value) {
        auto number = JSONValue::toInt64(element);
        if (!number)
            return std::nullopt;
        result.insert(*number);
    }
    return result;
}

} // namespace palomir::JsonRead
