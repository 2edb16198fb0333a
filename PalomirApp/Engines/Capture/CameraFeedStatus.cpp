/*
 * Turns a feed's state, picture count and last error into a short caption.
 */
#include "Engines/Capture/CameraFeedStatus.h"

namespace palomir {

std::optional<std::string> CameraFeedStatus::summary() const
{
    switch (state) {
    case PALOMIR_CAMERA_FEED_CONNECTING:
        return "Connecting";
    case PALOMIR_CAMERA_FEED_STREAMING:
        // Streaming alone does not clear the caption; at least one picture must have been decoded.
        if (framesDecoded == 0)
            return "Waiting for picture";
        return std::nullopt;
    case PALOMIR_CAMERA_FEED_NEEDS_LOGIN:
        return "Needs a password";
    case PALOMIR_CAMERA_FEED_FAILED:
        return detail.empty() ? std::string("No picture") : detail;
    default:
        return std::nullopt;
    }
}

} // namespace palomir
