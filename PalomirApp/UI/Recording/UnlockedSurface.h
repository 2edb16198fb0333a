#pragma once

#include "UI/Recording/PulledSurface.h"

namespace palomir {

// The picture of a channel outside the capture-card group (USB, NDI, RTSP, HTTP), pulled by its
// channel number, which stays the one it was made with.
class UnlockedSurface : public PulledSurface {
    Q_OBJECT
public:
    UnlockedSurface(AppState& state, int channel, QWidget* parent = nullptr);

    int channel() const { return channel_; }

protected:
    PixelBufferRef pull(AppState& state) const override;

private:
    const int channel_;
};

} // namespace palomir
