#include "UI/Recording/PreviewSurface.h"

#include "Core/AppState.h"
#include "Core/IsoRecordingControl.h"
#include "Engines/FlatPixelBuffer.h"
#include "UI/Design/PreviewView.h"

namespace palomir {

PreviewSurface::PreviewSurface(AppState& state, std::optional<ChannelID> channelIndex, QWidget* parent)
    : PulledSurface(state, parent), channelIndex_(channelIndex)
{
}

void PreviewSurface::setChannelIndex(std::optional<ChannelID> channelIndex)
{
    // The picture on show belonged to the channel's old place; without a place it must not stay.
    if (channelIndex_ && !channelIndex)
        view().clear();
    channelIndex_ = channelIndex;
}

PixelBufferRef PreviewSurface::pull(AppState& state) const
{
    if (!channelIndex_)
        return {};
    return adoptFlatPixelBuffer(state.isoRecording().previewFrame(*channelIndex_).release());
}

} // namespace palomir
