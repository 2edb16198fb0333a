/*
 * Turns a video source into trace text, JSON and a hash, and reads the JSON back. Text and JSON
 * take the case name from one table, and reading searches that same table, so what toJSON() writes
 * fromJSON() finds again. Only channel and device carry a payload; the other cases write an empty
 * object.
 */
#include "Camera/CameraVideo.h"

#include "Support/EnumNames.h"
#include "Support/JSONValue.h"

#include <nlohmann/json.hpp>

#include <array>
#include <string_view>

namespace palomir {

namespace {

// Indexed by Kind, so the order must match the enum: fromJSON() casts the index straight to a
// Kind. The names are also the JSON keys, so changing one makes JSON already written with it
// unreadable.
constexpr std::array<std::string_view, 6> kCaseNames = {"builtIn", "channel", "device", "rtsp", "ndi", "none"};
constexpr const char* kPayloadKey = "_0";

} // namespace

std::string CameraVideo::description() const
{
    std::string text(enumName(kCaseNames, kind_));
    if (kind_ == Kind::channel)
        text += "(" + std::to_string(channel_) + ")";
    else if (kind_ == Kind::device)
        text += "(\"" + device_ + "\")";
    return text;
}

nlohmann::json CameraVideo::toJSON() const
{
    auto payload = nlohmann::json::object();
    if (kind_ == Kind::channel)
        payload[kPayloadKey] = channel_;
    else if (kind_ == Kind::device)
        payload[kPayloadKey] = device_;
    return nlohmann::json::object({{std::string(enumName(kCaseNames, kind_)), std::move(payload)}});
}

std::optional<CameraVideo> CameraVideo::fromJSON(const nlohmann::json& value)
{
    if (!value.is_object())
        return std::nullopt;
    std::optional<Kind> found;
    const nlohmann::json* payload = nullptr;
    // Looks up each known name instead of walking the object, which is how foreign keys go
    // unnoticed.
    for (std::size_t i = 0; i < kCaseNames.size(); ++i) {
        auto member = value.find(std::string(kCaseNames[i]));
        if (member == value.end())
            continue;
        if (found)
            return std::nullopt; // two case keys
        found = static_cast<Kind>(i);
        payload = &*member;
    }
    // payload is set together with found, so it is not null once the first test has passed.
    if (!found || !payload->is_object())
        return std::nullopt;
    // {"channel": {"_0": 2}} gives channel(2), while {"channel": {}} gives none. For the cases
    // without a payload, members inside the object are ignored.
    switch (*found) {
    case Kind::channel: {
        auto* number = JSONValue::member(*payload, kPayloadKey);
        auto value = number ? JSONValue::toInt64(*number) : std::nullopt;
        return value ? std::optional(channel(*value)) : std::nullopt;
    }
    case Kind::device: {
        auto* identifier = JSONValue::member(*payload, kPayloadKey);
        auto value = identifier ? JSONValue::toString(*identifier) : std::nullopt;
        return value ? std::optional(device(std::move(*value))) : std::nullopt;
    }
    default:
        return CameraVideo(*found);
    }
}

} // namespace palomir

std::size_t std::hash<palomir::CameraVideo>::operator()(const palomir::CameraVideo& video) const noexcept
{
    // Covers the same three fields that operator== compares, so equal sources hash alike.
    std::size_t h = static_cast<std::size_t>(video.kind());
    h = h * 31 + std::hash<std::int64_t>()(video.channelNumber());
    return h * 31 + std::hash<std::string>()(video.deviceIdentifier());
}
