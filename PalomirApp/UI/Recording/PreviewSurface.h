#pragma once

#include "Engines/Capture/RecorderEngine.h"
#include "UI/Recording/PulledSurface.h"

#include <optional>

namespace palomir {

// The picture of a channel of the capture-card group, pulled by its index in the recorder group.
// A changed index is pulled from the next tick on; with none (the channel has no place in the
// group) the surface shows nothing rather than another channel's picture.
class PreviewSurface : public PulledSurface {
    Q_OBJECT
public:
    using ChannelID = RecorderEngine::ChannelID;

    PreviewSurface(AppState& state, std::optional<ChannelID> channelIndex, QWidget* parent = nullptr);

    void setChannelIndex(std::optional<ChannelID> channelIndex);
    std::optional<ChannelID> channelIndex() const { return channelIndex_; }

protected:
    PixelBufferRef pull(AppState& state) const override;

private:
    std::optional<ChannelID> channelIndex_;
};

} // namespace palomir
