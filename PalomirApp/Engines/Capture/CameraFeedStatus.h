#pragma once

#include "PalomirMediaCore.h"

#include <cstdint>
#include <optional>
#include <string>

namespace palomir {

// One camera feed's state as the picture views show it.
struct CameraFeedStatus {
    PalomirCameraFeedState state = PALOMIR_CAMERA_FEED_IDLE;
    std::uint64_t framesDecoded = 0;
    std::string detail; // the feed's last error; empty when there is none

    // The caption over the picture, or none when the picture speaks for itself.
    std::optional<std::string> summary() const;

    friend bool operator==(const CameraFeedStatus&, const CameraFeedStatus&) = default;
};

} // namespace palomir
