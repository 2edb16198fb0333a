#pragma once

#include "UI/Camera/CameraPicture.h"

#include <QPointer>

class QLabel;

namespace palomir {

class AppState;
class ChannelSurface;

// A camera whose picture arrives on a capture channel: the channel's picture, and, while the
// channel has no place among the recorder's channels, its label followed by " is not open" over
// whatever picture its source delivers. The caption is decided again at each refresh of the
// capture facet, never polled.
class ChannelPicture : public CameraPicture {
    Q_OBJECT
public:
    // `channel` as stored in the camera's picture source (from 1); `label` is "Input " and it.
    ChannelPicture(AppState& state, std::int64_t channel, QString label, QWidget* parent = nullptr);

    ChannelSurface& surface() const { return *surface_; }
    // The caption shown; empty when the channel is open.
    const QString& caption() const { return caption_; }

private:
    void refresh();

    QPointer<AppState> state_;
    std::int64_t channel_;
    QString label_;
    ChannelSurface* surface_;
    QLabel* captionLabel_;
    QString caption_;
};

} // namespace palomir
