#include "Support/JsonRead.h"

#include <limits>

namespace palomir::JsonRead {

namespace {

// The member, or null when the object lacks it (or is no object).
const nlohmann::json* member(const nlohmann::json& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

} // namespace

std::optional<std::int64_t> integerValue(const nlohmann::json& value)
{
    if (value.is_number_unsigned()) {
        auto unsignedValue = value.get<std::uint64_t>();
        if (unsignedValue > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(unsignedValue);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    return std::nullopt;
}

std::optional<std::string> string(const nlohmann::json& object, const char* key)
{
    const auto* value = member(object, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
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
    return value ? integerValue(*value) : std::nullopt;
}

std::optional<std::optional<double>> optionalNumber(const nlohmann::json& object, const char* key)
{
    const auto* value = member(object, key);
    if (!value || value->is_null())
        return std::optional<double>();
    if (!value->is_number())
        return std::nullopt;
    return std::optional(value->get<double>());
}

std::optional<Uuid> uuid(const nlohmann::json& object, const char* key)
{
    const auto* value = member(object, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return Uuid::parse(value->get_ref<const std::string&>());
}

std::optional<std::set<std::int64_t>> integerSet(const nlohmann::json& object, const char* key)
{
    const auto* value = member(object, key);
    if (!value || !value->is_array())
        return std::nullopt;
    std::set<std::int64_t> result;
    for (const auto& element : *value) {
        auto number = integerValue(element);
        if (!number)
            return std::nullopt;
        result.insert(*number);
    }
    return result;
}

} // namespace palomir::JsonRead
