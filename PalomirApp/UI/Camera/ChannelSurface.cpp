/*
 * Pulls a channel's frame from the application state on a timer and presents it on a child
 * preview.
 */
#include "UI/Camera/ChannelSurface.h"

#include "Core/AppState.h"
#include "Core/ChannelStatus.h"
#include "UI/Design/PreviewView.h"

#include <QVBoxLayout>

#include <limits>

namespace palomir {

ChannelSurface::ChannelSurface(AppState& state, std::int64_t channel, QWidget* parent)
    : QWidget(parent), state_(&state), preview_(new PreviewView(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(preview_);
    connect(&timer_, &QTimer::timeout, this, &ChannelSurface::pull);
    start(channel);
}

ChannelSurface::~ChannelSurface()
{
    // Stopped first, so no pull can refill the preview after the clear.
    timer_.stop();
    preview_->clear();
}

int ChannelSurface::captureChannel(std::int64_t channel)
{
    // The upper bound keeps the cast within int; 1 gives 0, while 0 gives -1.
    if (channel < 1 || channel > std::numeric_limits<int>::max())
        return -1;
    return int(channel - 1);
}

void ChannelSurface::start(std::int64_t channel)
{
    if (timer_.isActive())
        return;
    // Set before the timer starts, because each pull dereferences it unchecked.
    captureChannel_ = captureChannel(channel);
    timer_.start(kPullInterval);
}

void ChannelSurface::pull()
{
    if (state_)
        preview_->present(state_->channelStatus().frame(*captureChannel_));
}

} // namespace palomir
