#pragma once

#include "Camera/Camera.h"
#include "Engines/Capture/NetworkSource.h"
#include "Engines/Capture/VideoSource.h"
#include "Support/UUID.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace palomir {

// What applying a channel assignment asks of each capturing engine, worked out without touching
// any: the channels holding a source a lower channel holds already, the DeckLink devices to open,
// the capture devices in channel order with their programme channels, and the network source of
// each NDI, RTSP or HTTP camera channel with the camera whose sign-in it uses. Pure.
struct ChannelSourcePlan {
    std::vector<int> duplicates;
    std::set<std::uint32_t> deckLinkDevices;
    std::vector<std::string> captureDevices;
    // Capture-device identifier to its channel, for every camera entry of the assignment.
    std::map<std::string, int> programmeChannelMap;
    std::map<int, NetworkSource> networkSources;
    // The camera whose stored sign-in a network channel hands its client.
    std::map<int, UUID> credentialCameras;

    // Walks channels 0 … channelCount − 1 in ascending order.
    static ChannelSourcePlan of(const std::map<int, VideoSource>& sources, int channelCount,
                                const std::vector<Camera>& cameras);

    // The network source a channel source gives, none for DeckLink and capture devices, for an
    // HTTP camera no longer configured. An NDI source carries the host of the camera whose stream
    // address is its name; an HTTP camera its host, port and whether it speaks Sony CGI.
    static std::optional<NetworkSource> networkSource(const VideoSource& source, const std::vector<Camera>& cameras);

    // The channel numbers 0 ..< channelCount, ascending, whose source is a DeckLink input, each
    // device's first channel only: a channel's position here is its recorder channel index.
    static std::vector<int> deckLinkChannels(const std::map<int, VideoSource>& sources, int channelCount);

    // The HTTP camera channels of `current` to probe for RTSP: those `previous` did not hold on the
    // same channel, whose camera is configured; with that camera.
    static std::vector<std::pair<int, Camera>> httpUpgrades(const std::map<int, VideoSource>& current,
                                                            const std::map<int, VideoSource>& previous,
                                                            const std::vector<Camera>& cameras);

    // The first camera whose identifier text is `id`, or whose stream address is `address`.
    static const Camera* cameraWithID(const std::vector<Camera>& cameras, const std::string& id);
    static const Camera* cameraWithStreamURL(const std::vector<Camera>& cameras, const std::string& address);
};

} // namespace palomir
