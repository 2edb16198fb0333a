/*
 * Answers the base class's pulls with the frame the channel status gives for one fixed channel,
 * keeping none itself.
 */
#include "UI/Recording/UnlockedSurface.h"

#include "Core/AppState.h"
#include "Core/ChannelStatus.h"

namespace palomir {

UnlockedSurface::UnlockedSurface(AppState& state, int channel, QWidget* parent)
    : PulledSurface(state, parent), channel_(channel)
{
}

PixelBufferRef UnlockedSurface::pull(AppState& state) const { return state.channelStatus().frame(channel_); }

} // namespace palomir
