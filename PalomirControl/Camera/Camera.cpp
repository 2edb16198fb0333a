/*
 * Converts a camera to and from JSON and answers two questions about its settings: which port
 * applies and which sign an axis value takes. fromJSON() fills a fresh Camera step by step and
 * gives up at the first bad member, so a caller never receives a half-read one. It reads the same
 * keys that toJSON() writes, so a key changed in one must change in the other.
 */
#include "Camera/Camera.h"

#include "Support/JSONValue.h"

#include <nlohmann/json.hpp>

namespace palomir {

namespace {

using JSONValue::member;

// A missing list gives an empty set, while none means malformed input, so callers must test the
// optional and not the set. Repeated axes collapse into one.
std::optional<std::set<PTZAxis>> decodeAxes(const nlohmann::json* value)
{
    std::set<PTZAxis> axes;
    if (!value)
        return axes;
    if (!value->is_array())
        return std::nullopt;
    for (const auto& element : *value) {
        auto name = JSONValue::toString(element);
        auto axis = name ? ptzAxisNamed(*name) : std::nullopt;
        if (!axis)
            return std::nullopt;
        axes.insert(*axis);
    }
    return axes;
}

} // namespace

std::int64_t Camera::resolvedPort() const
{
    // Tests presence, not value, so a stored 0 is returned as it is.
    return port ? *port : protocolKind.defaultPort();
}

double Camera::orient(double value, PTZAxis axis) const
{
    return invertedAxes.contains(axis) ? -value : value;
}

nlohmann::json Camera::toJSON() const
{
    auto axes = nlohmann::json::array();
    // The set iterates in sorted order, so equal cameras write their axes in the same order.
    for (auto axis : invertedAxes)
        axes.push_back(std::string(rawValue(axis)));
    nlohmann::json object = {
        {"id", id.string()},
        {"name", name},
        {"host", host},
        {"protocolKind", std::string(protocolKind.rawValue())},
        {"invertedAxes", std::move(axes)},
        {"video", video.toJSON()},
    };
    if (port)
        object["port"] = *port;
    if (streamURL)
        object["streamURL"] = *streamURL;
    if (username)
        object["username"] = *username;
    return object;
}

std::optional<Camera> Camera::fromJSON(const nlohmann::json& value)
{
    if (!value.is_object())
        return std::nullopt;
    Camera camera;

    if (const auto* id = member(value, "id")) {
        // A bad identity fails the whole read instead of falling through to a random one, which
        // would detach the camera from whatever refers to it by id.
        auto text = JSONValue::toString(*id);
        auto parsed = text ? UUID::parse(*text) : std::nullopt;
        if (!parsed)
            return std::nullopt;
        camera.id = *parsed;
    } else {
        // Reading the same text twice gives two different cameras until the new id is written
        // back.
        camera.id = UUID::random();
    }

    const auto* name = member(value, "name");
    const auto* host = member(value, "host");
    auto nameText = name ? JSONValue::toString(*name) : std::nullopt;
    auto hostText = host ? JSONValue::toString(*host) : std::nullopt;
    if (!nameText || !hostText)
        return std::nullopt;
    camera.name = std::move(*nameText);
    camera.host = std::move(*hostText);

    // Without this key the camera keeps the default protocol from its declaration.
    if (const auto* kind = member(value, "protocolKind")) {
        auto text = JSONValue::toString(*kind);
        auto protocol = text ? CameraProtocol::fromRawValue(*text) : std::nullopt;
        if (!protocol)
            return std::nullopt;
        camera.protocolKind = *protocol;
    }

    if (!JSONValue::readOptional(value, "port", camera.port, JSONValue::toInt64)
        || !JSONValue::readOptional(value, "streamURL", camera.streamURL, JSONValue::toString)
        || !JSONValue::readOptional(value, "username", camera.username, JSONValue::toString))
        return std::nullopt;

    auto axes = decodeAxes(member(value, "invertedAxes"));
    if (!axes)
        return std::nullopt;
    camera.invertedAxes = std::move(*axes);

    // A missing "video" likewise leaves the default-constructed settings in place.
    if (const auto* video = member(value, "video")) {
        auto decoded = CameraVideo::fromJSON(*video);
        if (!decoded)
            return std::nullopt;
        camera.video = std::move(*decoded);
    }
    return camera;
}

} // namespace palomir
