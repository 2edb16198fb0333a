/*
 * Works out from a channel-to-source map and the camera list what each capture engine must open,
 * and changes nothing itself. of() sorts the channels by source kind and asks networkSource() to
 * resolve those that come over the network; both find cameras through the two lookups at the top.
 * Ascending channel order matters: the lowest channel holding a source keeps it, and
 * deckLinkChannels() applies the same rule to DeckLink inputs.
 */
#include "Core/ChannelSourcePlan.h"

#include <algorithm>

namespace palomir {

namespace {

constexpr std::int64_t kHighestPort = 65535;

// A stored port the connection could never use goes on as 0, which the feed refuses, instead of
// wrapping into some other port on the way to an int.
int channelSourcePlanPort(std::int64_t port)
{
    return port >= 0 && port <= kHighestPort ? static_cast<int>(port) : 0;
}

} // namespace

const Camera* ChannelSourcePlan::cameraWithID(const std::vector<Camera>& cameras, const std::string& id)
{
    const auto found = std::find_if(cameras.begin(), cameras.end(), [&](const Camera& c) { return c.id.string() == id; });
    return found == cameras.end() ? nullptr : &*found;
}

const Camera* ChannelSourcePlan::cameraWithStreamURL(const std::vector<Camera>& cameras, const std::string& address)
{
    // A camera without a stream address never matches, not even an empty `address`: an unset
    // optional is unequal to every string.
    const auto found =
        std::find_if(cameras.begin(), cameras.end(), [&](const Camera& c) { return c.streamURL == address; });
    return found == cameras.end() ? nullptr : &*found;
}

std::optional<NetworkSource> ChannelSourcePlan::networkSource(const VideoSource& source,
                                                              const std::vector<Camera>& cameras)
{
    switch (source.kind) {
    case VideoSource::Kind::ndi: {
        const Camera* camera = cameraWithStreamURL(cameras, source.identifier);
        return NetworkSource::ndi(source.identifier, camera ? std::optional(camera->host) : std::nullopt);
    }
    case VideoSource::Kind::rtsp:
        return NetworkSource::rtsp(source.identifier);
    case VideoSource::Kind::httpCamera: {
        const Camera* camera = cameraWithID(cameras, source.identifier);
        // The source holds only the camera's id, so without the camera there is no host to connect
        // to, and of() leaves the channel out of the network sources.
        if (!camera)
            return std::nullopt;
        return NetworkSource::http(camera->host, channelSourcePlanPort(camera->resolvedPort()),
                                   camera->protocolKind == CameraProtocol::sonyCGI);
    }
    case VideoSource::Kind::deckLink:
    case VideoSource::Kind::camera:
        break;
    }
    return std::nullopt;
}

ChannelSourcePlan ChannelSourcePlan::of(const std::map<int, VideoSource>& sources, int channelCount,
                                        const std::vector<Camera>& cameras)
{
    ChannelSourcePlan plan;
    std::vector<VideoSource> seen;
    for (const auto& [channel, source] : sources) {
        if (channel < 0 || channel >= channelCount)
            continue;
        // The first channel to reach a source keeps it. With the same NDI name on channels 0 and
        // 2, channel 0 gets the network source and 2 goes into duplicates.
        if (std::find(seen.begin(), seen.end(), source) != seen.end()) {
            plan.duplicates.push_back(channel);
            continue;
        }
        seen.push_back(source);
        if (source.kind == VideoSource::Kind::deckLink) {
            plan.deckLinkDevices.insert(source.deckLinkDevice);
        } else if (source.kind == VideoSource::Kind::camera) {
            plan.captureDevices.push_back(source.identifier);
        } else if (auto network = networkSource(source, cameras)) {
            plan.networkSources.emplace(channel, std::move(*network));
            // An RTSP source carries an address and an HTTP one a camera id, so each needs its own
            // lookup. An NDI name also goes through the id lookup, but the test below keeps it
            // from naming a sign-in.
            const Camera* camera = source.kind == VideoSource::Kind::rtsp
                                       ? cameraWithStreamURL(cameras, source.identifier)
                                       : cameraWithID(cameras, source.identifier);
            if (camera && source.kind != VideoSource::Kind::ndi)
                plan.credentialCameras.emplace(channel, camera->id);
        }
    }
    for (const auto& [channel, source] : sources)
        if (source.kind == VideoSource::Kind::camera)
            plan.programmeChannelMap[source.identifier] = channel;
    return plan;
}

std::vector<int> ChannelSourcePlan::deckLinkChannels(const std::map<int, VideoSource>& sources, int channelCount)
{
    std::vector<int> channels;
    std::set<std::uint32_t> devices;
    for (const auto& [channel, source] : sources) {
        if (channel < 0 || channel >= channelCount || source.kind != VideoSource::Kind::deckLink)
            continue;
        // insert() reports whether the device was new. Device 5 on channels 0 and 3 with device 7
        // on channel 4 gives {0, 4}, so channel 4 is recorder channel 1.
        if (devices.insert(source.deckLinkDevice).second)
            channels.push_back(channel);
    }
    return channels;
}

std::vector<std::pair<int, Camera>> ChannelSourcePlan::httpUpgrades(const std::map<int, VideoSource>& current,
                                                                    const std::map<int, VideoSource>& previous,
                                                                    const std::vector<Camera>& cameras)
{
    std::vector<std::pair<int, Camera>> upgrades;
    for (const auto& [channel, source] : current) {
        if (source.kind != VideoSource::Kind::httpCamera)
            continue;
        const auto before = previous.find(channel);
        // Only an unchanged source on the same channel is skipped; a camera moved from channel 1
        // to channel 2 is returned again.
        if (before != previous.end() && before->second == source)
            continue;
        if (const Camera* camera = cameraWithID(cameras, source.identifier))
            upgrades.emplace_back(channel, *camera);
    }
    return upgrades;
}

} // namespace palomir
