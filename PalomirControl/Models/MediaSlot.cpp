/*
 * Turns switcher slots into JSON and back, and holds two texts for each role, one stored and one
 * shown to the operator. New slots go through the public constructor, which fills in a blank name.
 * Saved ones are built by fromJSON, which fills a default slot once the required values have
 * parsed.
 */
#include "Models/MediaSlot.h"

#include "Support/JSONValue.h"

#include <nlohmann/json.hpp>

namespace palomir {

namespace {

// Empty text counts as blank too.
bool isBlank(std::string_view text)
{
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

} // namespace

std::string_view MediaSlot::roleValue(Role role)
{
    switch (role) {
    case Role::fullScreen: return "fullScreen";
    case Role::overlay: return "overlay";
    case Role::video: return "video";
    }
    // Reached only when role holds a number outside the enumerators, for example after a cast.
    return "fullScreen";
}

std::optional<MediaSlot::Role> MediaSlot::roleFromValue(std::string_view value)
{
    // Uses roleValue as its table. A new role must also join kAllRoles, or slots with it would be
    // written but not read back.
    for (Role role : kAllRoles)
        if (roleValue(role) == value)
            return role;
    return std::nullopt;
}

std::string_view MediaSlot::roleLabel(Role role)
{
    switch (role) {
    case Role::fullScreen: return "Holding slide";
    case Role::overlay: return "Lower third";
    case Role::video: return "Video clip";
    }
    return "Holding slide";
}

// Inside the initialisers the bare names mean the parameters. A name of spaces with index 3
// becomes "Slide 3".
MediaSlot::MediaSlot(std::int64_t index, UUID id, std::string name, std::optional<std::string> fileName,
                     Role role, std::optional<std::int64_t> panelKey)
    : id(id)
    , index(index)
    , name(isBlank(name) ? "Slide " + std::to_string(index) : std::move(name))
    , fileName(std::move(fileName))
    , role(role)
    , panelKey(panelKey)
{
}

nlohmann::json MediaSlot::toJSON() const
{
    nlohmann::json object{{"id", id.string()}, {"index", index}, {"name", name},
                          {"role", std::string(roleValue(role))}};
    if (fileName)
        object["fileName"] = *fileName;
    if (panelKey)
        object["panelKey"] = *panelKey;
    return object;
}

std::optional<MediaSlot> MediaSlot::fromJSON(const nlohmann::json& value)
{
    if (!value.is_object())
        return std::nullopt;
    auto id = value.find("id");
    auto index = value.find("index");
    auto name = value.find("name");
    auto role = value.find("role");
    if (id == value.end() || index == value.end() || name == value.end() || role == value.end())
        return std::nullopt;
    // get_ref below throws on a value of another type, so these checks let a bad slot end as none.
    if (!id->is_string() || !name->is_string() || !role->is_string())
        return std::nullopt;

    MediaSlot slot;
    auto uuid = UUID::parse(id->get_ref<const std::string&>());
    auto number = JSONValue::toInt64(*index);
    auto parsedRole = roleFromValue(role->get_ref<const std::string&>());
    if (!uuid || !number || !parsedRole)
        return std::nullopt;
    slot.id = *uuid;
    slot.index = *number;
    // Read as stored: the blank-name rule applies to slots being created, not to a saved list.
    slot.name = name->get<std::string>();
    slot.role = *parsedRole;
    // A missing key leaves the field empty, whereas a value of the wrong type rejects the whole
    // slot.
    if (!JSONValue::readOptional(value, "fileName", slot.fileName, JSONValue::toString)
        || !JSONValue::readOptional(value, "panelKey", slot.panelKey, JSONValue::toInt64))
        return std::nullopt;
    return slot;
}

} // namespace palomir
