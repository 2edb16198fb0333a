#pragma once

#include "UI/Camera/StreamPicture.h"

#include <QPointer>

namespace palomir {

class AppState;
class RTSPSurface;

// A camera whose picture arrives over RTSP: its stream on a preview with the client's progress or
// failure over it ("Reconnecting…" as a warning once it had played), or, without a stream
// address, the notice naming the setting.
class RTSPPicture : public StreamPicture {
    Q_OBJECT
public:
    RTSPPicture(AppState& state, const Camera& camera, QWidget* parent = nullptr);

    void rebind(const Camera& camera) override;

    // The surface; none while the camera has no stream address.
    RTSPSurface* surface() const { return surface_; }

private:
    void refresh();

    QPointer<AppState> state_;
    Camera camera_;
    RTSPSurface* surface_ = nullptr;
};

} // namespace palomir
