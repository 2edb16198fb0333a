/*
 * Decides, without touching any state, what a new camera record contains and what an existing one
 * needs. Each function works only on its arguments, so the upkeep code can ask before and after an
 * edit and act on the answer. One group compares two versions of a record, another recognises
 * stored records worth repairing, and the rest validate a move in the list and turn discovered
 * cameras into records.
 */
#include "Core/CameraListRules.h"

#include <algorithm>

namespace palomir {

namespace {

// Shared by adoptedCamera() and addedCamera(), which differ only in the name they pass. Every call
// makes a new id, so the same discovery turned into a record twice gives two distinct cameras.
Camera discoveredCamera(const DiscoveredCamera& found, std::string name, const PictureSource& picture)
{
    Camera camera;
    camera.id = UUID::random();
    camera.name = std::move(name);
    camera.host = found.host();
    camera.protocolKind = found.suggestedProtocol();
    camera.port = found.port();
    camera.video = picture.video;
    camera.streamURL = picture.streamURL;
    return camera;
}

} // namespace

Camera CameraListRules::blankCamera(const std::vector<Camera>& cameras)
{
    Camera camera;
    camera.id = UUID::random();
    const auto nameFor = [](std::size_t number) { return "Camera " + std::to_string(number); };
    const auto taken = [&cameras](const std::string& name) {
        return std::any_of(cameras.begin(), cameras.end(), [&name](const Camera& c) { return c.name == name; });
    };
    // With two cameras named "Camera 1" and "Camera 3", the search starts at 3, finds it taken and
    // settles on "Camera 4". Numbers freed below the starting point are not reused.
    std::size_t number = cameras.size() + 1;
    while (taken(nameFor(number)))
        ++number;
    camera.name = nameFor(number);
    camera.protocolKind = CameraProtocol::panasonicAW;
    camera.video = CameraVideo::builtIn();
    return camera;
}

bool CameraListRules::awaitsAddress(const Camera& camera)
{
    if (!camera.host.empty())
        return false;
    const auto kind = camera.video.kind();
    return kind == CameraVideo::Kind::builtIn
        || (kind == CameraVideo::Kind::rtsp && (!camera.streamURL || camera.streamURL->empty()));
}

bool CameraListRules::addressChanged(const Camera& before, const Camera& after)
{
    // Picture source, stream address and name are left out, so writing a probe's result back
    // through update() does not start another probe.
    return before.host != after.host || before.port != after.port || before.protocolKind != after.protocolKind;
}

bool CameraListRules::feedChanged(const Camera& before, const Camera& after)
{
    return addressChanged(before, after) || before.username != after.username;
}

bool CameraListRules::hasStalePort(const Camera& camera)
{
    // This early return matters because the list searched below includes the camera's own
    // protocol: without it, a camera storing its own default port would count as stale.
    if (!camera.port || *camera.port == camera.protocolKind.defaultPort())
        return false;
    const auto& protocols = CameraProtocol::allCases();
    return std::any_of(protocols.begin(), protocols.end(),
                       [&](const CameraProtocol& other) { return *camera.port == other.defaultPort(); });
}

bool CameraListRules::lacksRTSPAddress(const Camera& camera)
{
    return camera.video.kind() == CameraVideo::Kind::rtsp && (!camera.streamURL || camera.streamURL->empty());
}

bool CameraListRules::hasBrokenNDIAddress(const Camera& camera)
{
    return camera.video.kind() == CameraVideo::Kind::ndi && camera.streamURL
        && (camera.host.empty() || camera.host == kPlaceholderHost || camera.host.find(' ') != std::string::npos);
}

bool CameraListRules::isMove(std::size_t count, int from, int to)
{
    // The sign is tested before the cast, which would turn -1 into a huge unsigned number. With
    // three cameras the valid indices are 0 to 2, and an empty list has none.
    const auto inside = [count](int index) { return index >= 0 && static_cast<std::size_t>(index) < count; };
    return inside(from) && inside(to) && from != to;
}

bool CameraListRules::hostKnown(const std::vector<Camera>& cameras, const std::string& host)
{
    // Compares the exact text, so a camera listed by name and found by its numeric address counts
    // as unknown.
    return std::any_of(cameras.begin(), cameras.end(), [&host](const Camera& camera) { return camera.host == host; });
}

std::vector<DiscoveredCamera> CameraListRules::adoptionCandidates(const std::vector<DiscoveredCamera>& found,
                                                                  const std::vector<Camera>& cameras)
{
    std::vector<DiscoveredCamera> candidates;
    for (const auto& camera : found)
        if (camera.confirmed() && !hostKnown(cameras, camera.host()))
            candidates.push_back(camera);
    return candidates;
}

Camera CameraListRules::adoptedCamera(const DiscoveredCamera& found, const PictureSource& picture)
{
    return discoveredCamera(found, found.model().value_or(found.name()), picture);
}

Camera CameraListRules::addedCamera(const DiscoveredCamera& found, const PictureSource& picture)
{
    return discoveredCamera(found, found.name(), picture);
}

} // namespace palomir
