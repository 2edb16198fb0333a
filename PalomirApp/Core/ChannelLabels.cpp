/*
 * Turns channel numbers, assigned sources and programme sources into the text an operator reads,
 * and lists what a channel can be given. A programme source on a channel is named in steps: the
 * camera behind it, then the source assigned to it, then its bare number. Cameras are found
 * through the lookups of ChannelSourcePlan, so a label and the network plan pick the same one. A
 * lookup that finds nothing ends in a general word or the identifier.
 */
#include "Core/ChannelLabels.h"

#include "Core/ChannelSourcePlan.h"
#include "Media/RTSPAddress.h"

#include <algorithm>
#include <limits>

namespace palomir {

namespace {

// The address a camera is offered under RTSP: its own when its picture is RTSP, else its
// protocol's usual one; none when it has neither.
std::optional<std::string> channelLabelsRTSPAddress(const Camera& camera)
{
    if (camera.video.kind() == CameraVideo::Kind::rtsp && camera.streamURL && !camera.streamURL->empty())
        return camera.streamURL;
    return camera.protocolKind.rtspURL(camera.host);
}

// Only the two protocols tested here qualify, and a camera already taking its picture over NDI or
// RTSP is left out; one set to a channel still qualifies.
bool channelLabelsOffersHTTP(const Camera& camera)
{
    const bool picturesOverHTTP =
        camera.protocolKind == CameraProtocol::panasonicAW || camera.protocolKind == CameraProtocol::sonyCGI;
    const auto video = camera.video.kind();
    return picturesOverHTTP && video != CameraVideo::Kind::ndi && video != CameraVideo::Kind::rtsp;
}

} // namespace

ChannelLabels::ChannelLabels(const std::vector<RecorderEngine::Device>& devices, const std::vector<Camera>& cameras,
                             const std::map<int, VideoSource>& channelSources,
                             const std::vector<MediaSlot>& mediaSlots, CaptureDeviceName captureDeviceName)
    : devices_(devices)
    , cameras_(cameras)
    , channelSources_(channelSources)
    , mediaSlots_(mediaSlots)
    , captureDeviceName_(std::move(captureDeviceName))
{
}

std::string ChannelLabels::deckLinkLabel(const RecorderEngine::Device& device)
{
    if (!device.cardNumber)
        return device.displayName;
    return "Card " + std::to_string(*device.cardNumber) + " · " + device.displayName;
}

std::string ChannelLabels::sourceLabel(const VideoSource& source) const
{
    switch (source.kind) {
    case VideoSource::Kind::deckLink: {
        const auto device = std::find_if(devices_.begin(), devices_.end(),
                                         [&](const auto& d) { return d.id == source.deckLinkDevice; });
        return device == devices_.end() ? "DeckLink input" : deckLinkLabel(*device);
    }
    case VideoSource::Kind::camera:
        return captureDeviceName_(source.identifier) + " (camera)";
    case VideoSource::Kind::ndi:
        return source.identifier + " (NDI)";
    case VideoSource::Kind::rtsp: {
        // Matched on the whole address as typed; shown without its user-info.
        const Camera* camera = ChannelSourcePlan::cameraWithStreamURL(cameras_, source.identifier);
        return (camera ? camera->name : RTSPAddress::withoutUserInfo(source.identifier)) + " (RTSP)";
    }
    case VideoSource::Kind::httpCamera: {
        // The identifier here is the camera's id text, which means nothing to an operator, so a
        // removed camera shows as "Camera (HTTP)".
        const Camera* camera = ChannelSourcePlan::cameraWithID(cameras_, source.identifier);
        return (camera ? camera->name : std::string("Camera")) + " (HTTP)";
    }
    }
    return {};
}

std::string ChannelLabels::sourceLabel(const ProgramCompositor::Source& source) const
{
    switch (source.kind) {
    case ProgramCompositor::Source::Kind::black:
        return "Black";
    case ProgramCompositor::Source::Kind::slot: {
        const auto slot = std::find_if(mediaSlots_.begin(), mediaSlots_.end(),
                                       [&](const MediaSlot& s) { return s.index == source.index; });
        return slot == mediaSlots_.end() ? "Slide " + std::to_string(source.index) : slot->name;
    }
    case ProgramCompositor::Source::Kind::channel:
        break;
    }
    // The index is checked before it is narrowed to int. The largest int is turned away too,
    // because the channel + 1 below would overflow on it.
    if (source.index < 0 || source.index >= std::numeric_limits<int>::max())
        return "Input " + std::to_string(source.index + 1);
    const int channel = static_cast<int>(source.index);
    if (const Camera* found = camera(channel)) {
        // camera() returns a pointer into cameras_, whose elements lie side by side, so the
        // distance from the first one is the list position: the third camera gives 2 + 1 = 3.
        const auto number = found - cameras_.data() + 1;
        return "Camera " + std::to_string(number) + " · " + found->name;
    }
    const auto assigned = channelSources_.find(channel);
    if (assigned != channelSources_.end())
        return sourceLabel(assigned->second);
    return "Input " + std::to_string(channel + 1);
}

const Camera* ChannelLabels::camera(int channel) const
{
    const auto byVideo = std::find_if(cameras_.begin(), cameras_.end(), [&](const Camera& c) {
        // Channels count from 0 here and from 1 in CameraVideo, so channel 2 matches a camera set
        // to channel(3). Widening before the addition keeps the largest int from overflowing.
        return c.video == CameraVideo::channel(std::int64_t(channel) + 1);
    });
    if (byVideo != cameras_.end())
        return &*byVideo;
    const auto assigned = channelSources_.find(channel);
    if (assigned == channelSources_.end())
        return nullptr;
    const auto& source = assigned->second;
    switch (source.kind) {
    case VideoSource::Kind::ndi:
    case VideoSource::Kind::rtsp:
        // An NDI name and an RTSP address are both looked up in the camera's streamURL, so one
        // call serves both; with duplicates the first camera in the list wins.
        return ChannelSourcePlan::cameraWithStreamURL(cameras_, source.identifier);
    case VideoSource::Kind::httpCamera:
        return ChannelSourcePlan::cameraWithID(cameras_, source.identifier);
    case VideoSource::Kind::deckLink:
    case VideoSource::Kind::camera:
        break;
    }
    return nullptr;
}

std::vector<ChannelLabels::AvailableSource>
ChannelLabels::availableSources(const std::vector<RecorderEngine::Device>& devices,
                                const std::vector<CameraCaptureHub::Device>& captureDevices,
                                const std::vector<std::string>& ndiNames, const std::vector<Camera>& cameras)
{
    std::vector<AvailableSource> sources;
    for (const auto& device : devices)
        if (device.supportsInput)
            sources.push_back({VideoSource::deckLink(device.id), deckLinkLabel(device)});
    for (const auto& device : captureDevices)
        sources.push_back({VideoSource::camera(device.id), device.name + " (camera)"});
    for (const auto& name : ndiNames)
        sources.push_back({VideoSource::ndi(name), name + " (NDI)"});
    // A camera can be listed here and again under HTTP below. The label uses its name, so a
    // sign-in inside the address is not shown.
    for (const auto& camera : cameras)
        if (auto address = channelLabelsRTSPAddress(camera))
            sources.push_back({VideoSource::rtsp(std::move(*address)), camera.name + " (RTSP)"});
    // The source holds the camera's id and not its address, so an assignment still finds the
    // camera after its host or name is edited.
    for (const auto& camera : cameras)
        if (channelLabelsOffersHTTP(camera))
            sources.push_back({VideoSource::httpCamera(camera.id.string()), camera.name + " (HTTP)"});
    return sources;
}

} // namespace palomir
