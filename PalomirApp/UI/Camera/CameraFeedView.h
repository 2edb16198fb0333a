#pragma once

#include "Camera/Camera.h"
#include "Engines/Capture/CameraFeedHub.h"

#include <QPointer>
#include <QWidget>

namespace palomir {

class AppState;
class CameraPicture;

// A camera's live picture wherever a page shows a camera, by the path its picture source names:
// a capture channel, a capture device, the camera's own HTTP feed, RTSP, NDI, or a notice that it
// has none. The owner sizes it (16:9 where it is shown) and hands it each new record of the camera.
class CameraFeedView : public QWidget {
    Q_OBJECT
public:
    using Tier = CameraFeedHub::Tier;

    CameraFeedView(AppState& state, const Camera& camera, Tier tier, QWidget* parent = nullptr);

    // A new record of the camera: another picture source (case or payload) replaces the picture
    // path, its surface stopped, by one built afresh; any other change goes to the current path.
    void setCamera(const Camera& camera);

    const Camera& camera() const { return camera_; }
    Tier tier() const { return tier_; }
    CameraPicture* picture() const { return picture_; }

    // "Input " and the channel number as the picture source stores it.
    static QString channelLabel(std::int64_t channel);

private:
    CameraPicture* makePicture() const;
    void showPicture();

    QPointer<AppState> state_;
    Camera camera_;
    Tier tier_;
    CameraPicture* picture_ = nullptr;
};

} // namespace palomir
