#pragma once

#include "Camera/Camera.h"
#include "Engines/Capture/CameraCaptureHub.h"
#include "Engines/Capture/RecorderEngine.h"
#include "Engines/Capture/VideoSource.h"
#include "Engines/Program/ProgramCompositor.h"
#include "Models/MediaSlot.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace palomir {

// What the operator calls a channel source, a programme source and the camera behind a channel,
// read from the values the application state holds at the moment; and the sources a channel can
// be given. Pure: it reads the values it is made with (which must outlive it) and nothing else.
class ChannelLabels {
public:
    // A capture device's display name with its duplicate number (CameraCaptureHub::name).
    using CaptureDeviceName = std::function<std::string(const std::string& id)>;

    struct AvailableSource {
        VideoSource source;
        std::string label;
        friend bool operator==(const AvailableSource&, const AvailableSource&) = default;
    };

    ChannelLabels(const std::vector<RecorderEngine::Device>& devices, const std::vector<Camera>& cameras,
                  const std::map<int, VideoSource>& channelSources, const std::vector<MediaSlot>& mediaSlots,
                  CaptureDeviceName captureDeviceName);

    // An RTSP address shows without its user name and password: the label also names the
    // channel's files.
    std::string sourceLabel(const VideoSource& source) const;
    // "Black"; a slot's name, else "Slide <n>"; a channel's camera as "Camera <number> · <name>",
    // else its source's label, else "Input <n + 1>".
    std::string sourceLabel(const ProgramCompositor::Source& source) const;
    // The camera whose picture comes from channel n + 1 (counted from 1), else the camera behind
    // the channel's NDI, HTTP or RTSP source; none for DeckLink and capture devices.
    const Camera* camera(int channel) const;

    // "Card <n> · <name>" for an input whose name repeats on several cards, else its name.
    static std::string deckLinkLabel(const RecorderEngine::Device& device);

    // DeckLink inputs, capture devices (plain names), NDI names, cameras with an RTSP address and
    // AW and Sony cameras taking their HTTP picture, in that order.
    static std::vector<AvailableSource> availableSources(const std::vector<RecorderEngine::Device>& devices,
                                                         const std::vector<CameraCaptureHub::Device>& captureDevices,
                                                         const std::vector<std::string>& ndiNames,
                                                         const std::vector<Camera>& cameras);

private:
    const std::vector<RecorderEngine::Device>& devices_;
    const std::vector<Camera>& cameras_;
    const std::map<int, VideoSource>& channelSources_;
    const std::vector<MediaSlot>& mediaSlots_;
    CaptureDeviceName captureDeviceName_;
};

} // namespace palomir
