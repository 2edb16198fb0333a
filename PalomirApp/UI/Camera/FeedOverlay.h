#pragma once

#include "Engines/Capture/CameraFeedStatus.h"

#include <string>

namespace palomir {

// What an HTTP camera picture lays over itself for its feed's status: nothing while the picture
// speaks for itself, a waiting placeholder before the first picture, else a corner badge over the
// last picture, so a feed that stopped never looks live.
struct FeedOverlay {
    enum class Kind { nothing, waiting, badge };

    Kind kind = Kind::nothing;
    std::string text;

    static FeedOverlay of(const CameraFeedStatus& status);
    // Whether a polled status replaces the one shown: only a changed summary or frame count
    // redraws the picture, never a change of state or detail that leaves both alone.
    static bool replaces(const CameraFeedStatus& shown, const CameraFeedStatus& read);

    friend bool operator==(const FeedOverlay&, const FeedOverlay&) = default;
};

} // namespace palomir
