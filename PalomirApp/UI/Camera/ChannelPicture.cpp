/*
 * Puts a caption label over a channel surface and shows or hides it by whether the recorder has
 * the channel. The surface keeps pulling either way.
 */
#include "UI/Camera/ChannelPicture.h"

#include "Core/AppState.h"
#include "Core/IsoRecordingControl.h"
#include "UI/Camera/ChannelSurface.h"

#include <QLabel>

namespace palomir {

ChannelPicture::ChannelPicture(AppState& state, std::int64_t channel, QString label, QWidget* parent)
    : CameraPicture(parent)
    , state_(&state)
    , channel_(channel)
    , label_(std::move(label))
    , surface_(new ChannelSurface(state, channel))
    , captionLabel_(makeCaptionLabel())
{
    addLayer(surface_);
    addLayer(captionLabel_);
    connect(&state.capture(), &StateFacet::changed, this, &ChannelPicture::refresh);
    // The signal reports only later changes, so the first caption is decided here.
    refresh();
}

void ChannelPicture::refresh()
{
    if (!state_)
        return;
    // Converted to the zero-based number the surface pulls, so stored channel 1 is looked up as 0.
    const bool open = state_->isoRecording().recorderChannel(ChannelSurface::captureChannel(channel_)).has_value();
    caption_ = open ? QString() : label_ + " is not open";
    captionLabel_->setText(caption_);
    captionLabel_->setVisible(!open);
}

} // namespace palomir
