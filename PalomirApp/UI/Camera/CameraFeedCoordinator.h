#pragma once

#include "Camera/Camera.h"
#include "Engines/Capture/CameraFeedHub.h"
#include "PixelBuffer/PixelBufferRef.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <optional>

namespace palomir {

class AppState;
class PreviewView;

// Binds one HTTP camera picture to the camera's shared feed: one viewer registration in the hub
// while bound, kept with its token, and a pull timer that shows the feed's newest picture. A
// registration the hub dropped (a new sign-in, a new address) is taken up again at the next pull,
// so the feed reopens rather than leaving a dead picture on screen. Main thread only.
class CameraFeedCoordinator : public QObject {
    Q_OBJECT
public:
    using Tier = CameraFeedHub::Tier;

    static constexpr std::chrono::milliseconds kFullInterval {33}; // 30 pulls a second
    static constexpr std::chrono::milliseconds kThumbnailInterval {100};

    explicit CameraFeedCoordinator(QObject* parent = nullptr);
    ~CameraFeedCoordinator() override;

    // Registers with the hub and starts pulling; the interval is the tier's and stays so.
    void attach(PreviewView& view, AppState& state, const Camera& camera, Tier tier);
    // Follows a changed camera or tier: a new feed address or tier moves the registration and
    // clears the picture; any other change of the camera keeps both.
    void rebind(const Camera& camera, Tier tier);
    // One pull.
    void tick();
    // Ends pulling and releases the registration.
    void stop();

    // Whether a camera and tier reach the same feed as the bound ones: the same camera, host,
    // resolved port and tier.
    static bool sameFeed(const Camera& bound, Tier boundTier, const Camera& camera, Tier tier);

    bool isBound() const { return camera_.has_value(); }
    bool isPulling() const { return timer_.isActive(); }
    std::chrono::milliseconds interval() const { return timer_.intervalAsDuration(); }
    Tier tier() const { return tier_; }
    CameraFeedHub::Token token() const { return token_; }

private:
    void retain();
    void release();
    void clearPicture();
    void traceTick() const;

    QPointer<PreviewView> view_;
    QPointer<AppState> state_;
    std::optional<Camera> camera_;
    Tier tier_ = Tier::thumbnail;
    CameraFeedHub::Token token_ = CameraFeedHub::kNoFeed;
    // The picture on show: a pull that finds it again repaints nothing (a thumbnail feed decodes a
    // few pictures a second, pulled ten times a second).
    PixelBufferRef shown_;
    QTimer timer_;
};

} // namespace palomir
