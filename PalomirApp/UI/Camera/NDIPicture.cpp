/*
 * Chooses between a live NDI surface and a notice each time the camera record is set. The
 * constructor and rebind both end in refresh, which removes the surface when the runtime or the
 * source is missing and otherwise creates one if none exists.
 */
#include "UI/Camera/NDIPicture.h"

#include "PalomirMediaCore.h"
#include "UI/Camera/NDISurface.h"

namespace palomir {

NDIPicture::NDIPicture(const Camera& camera, QWidget* parent) : StreamPicture(parent), camera_(camera)
{
    refresh();
}

void NDIPicture::rebind(const Camera& camera)
{
    camera_ = camera;
    refresh();
}

void NDIPicture::refresh()
{
    const bool runtime = palomirndi_available();
    const bool hasSource = camera_.streamURL && !camera_.streamURL->empty();
    if (!runtime || !hasSource) {
        // The pointer is nulled along with the delete, so a later refresh sees no surface and can
        // open a new one.
        delete std::exchange(surface_, nullptr);
        if (!runtime)
            showNotice("NDI is not installed on this computer", "Install the NDI runtime, then reopen this view.");
        else
            showNotice("No NDI source chosen", "Settings › Cameras › this camera › NDI source.");
        return;
    }
    if (surface_)
        return;
    std::optional<std::string> address;
    if (!camera_.host.empty())
        address = camera_.host;
    surface_ = new NDISurface(*camera_.streamURL, address, [this](std::optional<QString> message) {
        setMessage(std::move(message));
    });
    addSurface(surface_);
}

} // namespace palomir
