#include "UI/Camera/CameraFeedCoordinator.h"

#include "Core/AppState.h"
#include "Core/CameraDriving.h"
#include "Support/NumberText.h"
#include "Support/Trace.h"
#include "UI/Design/PreviewView.h"

#include <chrono>
#include <string>

namespace palomir {

CameraFeedCoordinator::CameraFeedCoordinator(QObject* parent) : QObject(parent)
{
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &CameraFeedCoordinator::tick);
}

CameraFeedCoordinator::~CameraFeedCoordinator()
{
    stop();
}

bool CameraFeedCoordinator::sameFeed(const Camera& bound, Tier boundTier, const Camera& camera, Tier tier)
{
    return bound.id == camera.id && bound.host == camera.host && bound.resolvedPort() == camera.resolvedPort()
        && boundTier == tier;
}

void CameraFeedCoordinator::attach(PreviewView& view, AppState& state, const Camera& camera, Tier tier)
{
    stop();
    view_ = &view;
    state_ = &state;
    camera_ = camera;
    tier_ = tier;
    retain();
    timer_.start(tier == Tier::full ? kFullInterval : kThumbnailInterval);
}

void CameraFeedCoordinator::rebind(const Camera& camera, Tier tier)
{
    if (!camera_)
        return;
    if (sameFeed(*camera_, tier_, camera, tier)) {
        camera_ = camera;
        return;
    }
    // The core drops the feed itself when a camera's address changes; dropping it here as well
    // would close it under every other view of the camera (the Control page's stage and rail).
    release();
    camera_ = camera;
    tier_ = tier;
    retain();
    clearPicture(); // no picture of the old address stays on screen
}

void CameraFeedCoordinator::tick()
{
    if (!state_ || !view_ || !camera_)
        return;
    auto& feeds = state_->feeds();
    if (token_ != CameraFeedHub::kNoFeed && !feeds.isCurrent(camera_->id, token_)) {
        // The hub dropped the feed (a new sign-in or address): open it again, from a clean picture.
        retain();
        clearPicture();
    }
    PixelBufferRef frame = state_->cameraDriving().feedFrame(camera_->id);
    if (Trace::enabled())
        traceTick();
    if (!frame || frame.get() == shown_.get())
        return; // the picture on show stays
    view_->present(frame);
    shown_ = std::move(frame);
}

void CameraFeedCoordinator::clearPicture()
{
    shown_ = {};
    if (view_)
        view_->clear();
}

void CameraFeedCoordinator::stop()
{
    timer_.stop();
    release();
    camera_.reset();
    shown_ = {};
}

void CameraFeedCoordinator::retain()
{
    token_ = state_ ? state_->feeds().retain(*camera_, tier_) : CameraFeedHub::kNoFeed;
}

void CameraFeedCoordinator::release()
{
    if (camera_ && state_)
        state_->feeds().release(*camera_, tier_, token_);
    token_ = CameraFeedHub::kNoFeed;
}

void CameraFeedCoordinator::traceTick() const
{
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    Trace::line("TICK ",
                NumberText::fixed(now, 6) + " tier=" + (tier_ == Tier::full ? "full" : "tile")
                    + " decoded=" + std::to_string(state_->feeds().status(camera_->id).framesDecoded));
}

} // namespace palomir
