/*
 * Decides what an RTSP camera shows whenever its record is set: a notice without an address, the
 * existing surface rebound, or a new surface.
 */
#include "UI/Camera/RTSPPicture.h"

#include "UI/Camera/RTSPSurface.h"

namespace palomir {

RTSPPicture::RTSPPicture(AppState& state, const Camera& camera, QWidget* parent)
    : StreamPicture(parent), state_(&state), camera_(camera)
{
    refresh();
}

void RTSPPicture::rebind(const Camera& camera)
{
    camera_ = camera;
    refresh();
}

void RTSPPicture::refresh()
{
    const bool hasAddress = camera_.streamURL && !camera_.streamURL->empty();
    if (!hasAddress) {
        delete std::exchange(surface_, nullptr);
        showNotice("No RTSP address set", "Settings › Cameras › this camera › Stream address.");
    } else if (surface_) {
        // The surface gets every new record and decides for itself whether the changed address
        // calls for a restart.
        surface_->rebind(camera_);
    } else if (state_) {
        // The state is held by QPointer, so no surface is created once it is gone.
        surface_ = new RTSPSurface(*state_, camera_, [this](std::optional<QString> message, Tone tone) {
            setMessage(std::move(message), tone);
        });
        addSurface(surface_);
    }
}

} // namespace palomir
