/*
 * Derives the overlay from a status's summary and decoded frame count: no summary gives nothing, 0
 * frames waiting, any other count a badge.
 */
#include "UI/Camera/FeedOverlay.h"

namespace palomir {

FeedOverlay FeedOverlay::of(const CameraFeedStatus& status)
{
    auto summary = status.summary();
    if (!summary)
        return {};
    return {status.framesDecoded == 0 ? Kind::waiting : Kind::badge, std::move(*summary)};
}

bool FeedOverlay::replaces(const CameraFeedStatus& shown, const CameraFeedStatus& read)
{
    return shown.summary() != read.summary() || shown.framesDecoded != read.framesDecoded;
}

} // namespace palomir
