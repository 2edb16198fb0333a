#include "UI/Switcher/SwitcherSourceSurface.h"

#include "Core/AppState.h"
#include "Core/ChannelStatus.h"

namespace palomir {

SwitcherSourceSurface::SwitcherSourceSurface(AppState& state, int channel, QWidget* parent)
    : PreviewView(parent), state_(&state), channel_(channel), pull_(kPullInterval, [this] { pull(); })
{
    setShowsBorder(false);
    updateBorder();
}

SwitcherSourceSurface::~SwitcherSourceSurface()
{
    pull_.stop();
    clear();
}

void SwitcherSourceSurface::showEvent(QShowEvent* event)
{
    PreviewView::showEvent(event);
    pull_.start();
}

void SwitcherSourceSurface::hideEvent(QHideEvent* event)
{
    PreviewView::hideEvent(event);
    pull_.stop();
}

void SwitcherSourceSurface::pull()
{
    if (state_)
        present(state_->channelStatus().frame(channel_));
}

} // namespace palomir
