/*
 * Hosts a preview that fills the widget and hands it to a coordinator, which does the registering,
 * pulling and presenting.
 */
#include "UI/Camera/CameraFeedSurface.h"

#include "UI/Design/PreviewView.h"

#include <QVBoxLayout>

namespace palomir {

CameraFeedSurface::CameraFeedSurface(AppState& state, const Camera& camera, CameraFeedHub::Tier tier, QWidget* parent)
    : QWidget(parent), preview_(new PreviewView(this))
{
    // The HTTP picture alone goes without the preview's border.
    preview_->setShowsBorder(false);
    preview_->updateBorder();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(preview_);
    coordinator_.attach(*preview_, state, camera, tier);
}

CameraFeedSurface::~CameraFeedSurface()
{
    // Pulling ends before the clear, so no later tick can present a frame again; the child preview
    // still exists here because QWidget deletes its children after this body.
    coordinator_.stop();
    preview_->clear();
}

void CameraFeedSurface::rebind(const Camera& camera, CameraFeedHub::Tier tier)
{
    coordinator_.rebind(camera, tier);
}

} // namespace palomir
