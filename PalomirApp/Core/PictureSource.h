#pragma once

#include "Camera/CameraVideo.h"

#include <optional>
#include <string>

namespace palomir {

// Where a camera's picture was found: its picture source and, for RTSP, the address that plays or,
// for NDI, the source's name.
struct PictureSource {
    CameraVideo video = CameraVideo::none();
    std::optional<std::string> streamURL;

    bool operator==(const PictureSource&) const = default;
};

} // namespace palomir
