/*
 * Layers a feed surface under a status overlay and has a repeating timer copy the feed's status
 * from the hub to the overlay. The surface gets its frames separately, so a poll touches only the
 * overlay.
 */
#include "UI/Camera/BuiltInFeedPicture.h"

#include "Core/AppState.h"
#include "UI/Camera/CameraFeedSurface.h"
#include "UI/Camera/FeedStatusOverlay.h"

namespace palomir {

BuiltInFeedPicture::BuiltInFeedPicture(AppState& state, const Camera& camera, CameraFeedHub::Tier tier, QWidget* parent)
    : CameraPicture(parent)
    , state_(&state)
    , camera_(camera)
    , tier_(tier)
    , surface_(new CameraFeedSurface(state, camera, tier))
    , overlay_(new FeedStatusOverlay)
{
    addLayer(surface_);
    addLayer(overlay_);
    connect(&poll_, &QTimer::timeout, this, &BuiltInFeedPicture::pollStatus);
    startPolling();
}

void BuiltInFeedPicture::rebind(const Camera& camera)
{
    // Compared before the next line overwrites the old id.
    const bool sameID = camera.id == camera_.id;
    camera_ = camera;
    surface_->rebind(camera, tier_);
    // A new id is polled at once, so the overlay doesn't show the previous camera's status for up
    // to 500 ms.
    if (!sameID)
        startPolling();
}

void BuiltInFeedPicture::startPolling()
{
    pollStatus();
    poll_.start(kStatusPollInterval);
}

void BuiltInFeedPicture::pollStatus()
{
    if (state_)
        overlay_->setStatus(state_->feeds().status(camera_.id));
}

} // namespace palomir
