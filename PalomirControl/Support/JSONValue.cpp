/*
 * Turns text into a JSON tree in two passes, a bracket scan and then the library's parse, and
 * reads typed values out of that tree. The keyed readers go through member, which folds an absent
 * key, a null and a non-object into one null pointer. They check the type before calling get,
 * because nlohmann's get throws on a mismatch.
 */
#include "Support/JSONValue.h"

#include <limits>

namespace palomir::JSONValue {

namespace {

// Counts brackets outside strings, so the depth is known before the parser builds anything.
bool nestsWithinBound(std::string_view text)
{
    std::size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : text) {
        if (inString) {
            // The character after a backslash is skipped whatever it is, so \" does not end the
            // string, while in \\" the second backslash is used up and the quote does.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // With a bound of 64 the 64th open bracket passes and the 65th fails.
            if (++depth > kMaxDepth)
                return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // Bracket kinds are not matched here; that is left to the parser. The test for a depth
            // above 0 keeps a stray closer from wrapping the unsigned count.
            --depth;
        }
    }
    return true;
}

} // namespace

nlohmann::json parse(std::string_view text)
{
    // Size is tested first, so oversized text is not even scanned.
    if (text.size() > kMaxTextBytes || !nestsWithinBound(text))
        return nlohmann::json(nlohmann::json::value_t::discarded);
    // The false turns exceptions off: malformed text comes back as a discarded value.
    return nlohmann::json::parse(text, nullptr, false);
}

const nlohmann::json* member(const nlohmann::json& object, std::string_view key)
{
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    // Points into `object`, so it is valid only while that object lives and keeps the member.
    return &*it;
}

std::optional<std::int64_t> toInt64(const nlohmann::json& value)
{
    // Must come before the signed test, since is_number_integer is also true for unsigned values:
    // 9223372036854775808 would get through there and turn negative.
    if (value.is_number_unsigned()) {
        auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    return std::nullopt;
}

std::optional<std::string> toString(const nlohmann::json& value)
{
    if (!value.is_string())
        return std::nullopt;
    return value.get<std::string>();
}

std::optional<std::string> string(const nlohmann::json& object, const char* key)
{
    const auto* value = member(object, key);
    return value ? toString(*value) : std::nullopt;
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
    return value ? toInt64(*value) : std::nullopt;
}

std::optional<std::optional<double>> optionalNumber(const nlohmann::json& object, const char* key)
{
    const auto* value = member(object, key);
    // An engaged outer optional around an empty inner one: absence counts as success.
    if (!value)
        return std::optional<double>();
    if (!value->is_number())
        return std::nullopt;
    return std::optional(value->get<double>());
}

std::optional<UUID> uuid(const nlohmann::json& object, const char* key)
{
    auto text = string(object, key);
    return text ? UUID::parse(*text) : std::nullopt;
}

std::optional<std::set<std::int64_t>> integerSet(const nlohmann::json& object, const char* key)
{
    const auto* value = member(object, key);
    if (!value || !value->is_array())
        return std::nullopt;
    std::set<std::int64_t> result;
    for (const auto& element : *value) {
        auto number = toInt64(element);
        // One bad element discards the numbers gathered so far; an empty array gives an empty set,
        // not none.
        if (!number)
            return std::nullopt;
        result.insert(*number);
    }
    return result;
}

} // namespace palomir::JSONValue
