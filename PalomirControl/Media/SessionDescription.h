#pragma once

#include "Media/AudioMediaDescription.h"
#include "Media/MediaDescription.h"

#include <optional>
#include <string>
#include <vector>

namespace palomir::RTSP {

// What a camera's session description offers: at most one video and one audio stream. A stream
// whose numbers cannot be used is left out, and `ignored` says why in a sentence the caller logs.
struct SessionDescription {
    std::optional<MediaDescription> video;
    std::optional<AudioMediaDescription> audio;
    std::vector<std::string> ignored;
};

} // namespace palomir::RTSP
