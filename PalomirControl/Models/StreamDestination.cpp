/*
 * Supplies the preset list of streaming services and converts a destination to and from its JSON
 * object.
 */
#include "Models/StreamDestination.h"

#include "Support/JSONValue.h"

namespace palomir {

// Built on the first call and shared afterwards, so the returned reference stays valid until the
// program exits.
const std::vector<StreamDestination::Preset>& StreamDestination::Preset::all()
{
    // The ingest addresses each service publishes for RTMP encoders.
    static const std::vector<Preset> presets = {
        {"YouTube", "rtmp://a.rtmp.youtube.com/live2"},
        {"YouTube (backup)", "rtmp://b.rtmp.youtube.com/live2?backup=1"},
        {"Facebook Live", "rtmps://live-api-s.facebook.com:443/rtmp/"},
        {"Twitch", "rtmp://live.twitch.tv/app"},
        {"Vimeo", "rtmp://rtmp.cloud.vimeo.com/live"},
        {"Restream", "rtmp://live.restream.io/live"},
        {"Custom", ""},
    };
    return presets;
}

nlohmann::json StreamDestination::toJSON() const
{
    return {{"id", id.string()}, {"isEnabled", isEnabled}, {"name", name}, {"url", url}};
}

std::optional<StreamDestination> StreamDestination::fromJSON(const nlohmann::json& object)
{
    auto id = JSONValue::uuid(object, "id");
    auto name = JSONValue::string(object, "name");
    auto url = JSONValue::string(object, "url");
    auto isEnabled = JSONValue::boolean(object, "isEnabled");
    // Tests just that each value was obtained. The address itself is not examined here, so its
    // scheme and form are up to the caller.
    if (!id || !name || !url || !isEnabled)
        return std::nullopt;
    // The strings are moved out of their optionals, which must not be read afterwards.
    return StreamDestination(*id, std::move(*name), std::move(*url), *isEnabled);
}

} // namespace palomir
