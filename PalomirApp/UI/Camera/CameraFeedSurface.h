#pragma once

#include "Camera/Camera.h"
#include "Engines/Capture/CameraFeedHub.h"
#include "UI/Camera/CameraFeedCoordinator.h"

#include <QWidget>

namespace palomir {

class AppState;
class PreviewView;

// A camera's own HTTP picture: a borderless preview fed by the camera's shared feed through the
// coordinator. Removing the surface stops its pulls, releases its registration and clears the
// preview.
class CameraFeedSurface : public QWidget {
    Q_OBJECT
public:
    CameraFeedSurface(AppState& state, const Camera& camera, CameraFeedHub::Tier tier, QWidget* parent = nullptr);
    ~CameraFeedSurface() override;

    void rebind(const Camera& camera, CameraFeedHub::Tier tier);

    PreviewView& preview() const { return *preview_; }
    CameraFeedCoordinator& coordinator() { return coordinator_; }

private:
    PreviewView* preview_;
    CameraFeedCoordinator coordinator_;
};

} // namespace palomir
