/*
 * Hands the channel's latest frame to the preview view at each tick, from construction on.
 */
#include "UI/Multiview/MultiviewSurface.h"

#include "Core/AppState.h"
#include "Core/ChannelStatus.h"
#include "UI/Design/PreviewView.h"

#include <QVBoxLayout>

namespace palomir {

MultiviewSurface::MultiviewSurface(AppState& state, int channel, QWidget* parent)
    : QWidget(parent), state_(&state), channel_(channel), view_(new PreviewView)
    , pull_(std::chrono::milliseconds(kPullIntervalMs), [this] { pull(); })
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    pull_.start();
}

void MultiviewSurface::pull()
{
    // The QPointer turns null when the state is destroyed, so a later tick stops the pull instead
    // of reading through it.
    if (!state_) {
        pull_.stop();
        return;
    }
    view_->present(state_->channelStatus().frame(channel_));
}

} // namespace palomir
