#include "UI/Switcher/SwitcherSourceSurface.h"

#include "Core/AppState.h"
#include "Core/ChannelStatus.h"

namespace palomir {

SwitcherSourceSurface::SwitcherSourceSurface(AppState& state, int channel, QWidget* parent)
    : PreviewView(parent), state_(&state), channel_(channel), timer_(this)
{
    setShowsBorder(false);
    updateBorder();
    timer_.setInterval(kPullInterval);
    connect(&timer_, &QTimer::timeout, this, &SwitcherSourceSurface::pull);
    timer_.start();
}

SwitcherSourceSurface::~SwitcherSourceSurface()
{
    timer_.stop();
    clear();
}

void SwitcherSourceSurface::pull()
{
    if (state_)
        present(state_->channelStatus().frame(channel_));
}

} // namespace palomir
