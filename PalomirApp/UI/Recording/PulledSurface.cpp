/*
 * Feeds a preview view from a repeating pull that runs while the widget is shown. Each tick asks
 * the subclass for a picture and hands it to the view.
 */
#include "UI/Recording/PulledSurface.h"

#include "Core/AppState.h"
#include "UI/Design/PreviewView.h"

#include <QVBoxLayout>

namespace palomir {

PulledSurface::PulledSurface(AppState& state, QWidget* parent)
    : QWidget(parent), state_(&state), view_(new PreviewView(this)), pull_(kPullInterval, [this] { tick(); })
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    view_->setPulled(true);
    view_->updateBorder();
}

PulledSurface::~PulledSurface()
{
    // The subclass part is already destroyed here, so a tick would reach the pure virtual pull();
    // stopping must come first.
    pull_.stop();
    view_->clear();
}

void PulledSurface::setRecording(bool recording)
{
    view_->setRecording(recording);
    view_->updateBorder();
}

void PulledSurface::showEvent(QShowEvent*) { pull_.start(); }

void PulledSurface::hideEvent(QHideEvent*) { pull_.stop(); }

void PulledSurface::tick()
{
    if (state_)
        view_->present(pull(*state_));
}

} // namespace palomir
