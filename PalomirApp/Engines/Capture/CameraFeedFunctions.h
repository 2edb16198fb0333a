#pragma once

#include "PalomirMediaCore.h"

#include <cstdint>
#include <functional>

namespace palomir {

// The media core's camera-feed functions the feed hub calls, as a table so tests can record the
// calls instead of opening network feeds.
struct CameraFeedFunctions {
    std::function<PalomirCameraFeedHandle*(const char* host, std::uint16_t port, const char* username,
                                           const char* password, std::uint32_t width, std::uint32_t height,
                                           double framesPerSecond, std::int32_t vendor)>
        create;
    std::function<void(PalomirCameraFeedHandle*)> start;
    std::function<void(PalomirCameraFeedHandle*)> release;
    std::function<PalomirCameraFeedState(PalomirCameraFeedHandle*)> state;
    std::function<std::uint64_t(PalomirCameraFeedHandle*)> framesDecoded;
    std::function<const char*(PalomirCameraFeedHandle*)> lastError;
    std::function<PalomirPixelBuffer*(PalomirCameraFeedHandle*)> copyFrame;

    // The `palomircam_` functions themselves.
    static CameraFeedFunctions mediaCore()
    {
        return {palomircam_create,         palomircam_start,      palomircam_release,   palomircam_state,
                palomircam_frames_decoded, palomircam_last_error, palomircam_copy_frame};
    }
};

} // namespace palomir
