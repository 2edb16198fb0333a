#pragma once

#include "Engines/Capture/CameraFeedHub.h"
#include "UI/Camera/CameraPicture.h"

#include <QPointer>
#include <QTimer>

#include <chrono>

namespace palomir {

class AppState;
class CameraFeedSurface;
class FeedStatusOverlay;

// The camera's own HTTP picture: the feed surface under the status overlay, which a poll of the
// feed's status keeps current while the picture is shown.
class BuiltInFeedPicture : public CameraPicture {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kStatusPollInterval {500};

    BuiltInFeedPicture(AppState& state, const Camera& camera, CameraFeedHub::Tier tier, QWidget* parent = nullptr);

    void rebind(const Camera& camera) override;

    CameraFeedSurface& surface() const { return *surface_; }
    FeedStatusOverlay& overlay() const { return *overlay_; }
    bool isPolling() const { return poll_.isActive(); }

private:
    void pollStatus();
    void startPolling();

    QPointer<AppState> state_;
    Camera camera_;
    CameraFeedHub::Tier tier_;
    CameraFeedSurface* surface_;
    FeedStatusOverlay* overlay_;
    QTimer poll_;
};

} // namespace palomir
