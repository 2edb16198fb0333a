#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <optional>

namespace palomir {

class AppState;
class PreviewView;

// A capture channel's newest picture, pulled from the application state onto a preview (with its
// border). A running surface keeps the channel it started with. Removing it stops the pulls and
// clears the preview.
class ChannelSurface : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kPullInterval {80};

    // `channel` as the camera's picture source stores it, counted from 1.
    ChannelSurface(AppState& state, std::int64_t channel, QWidget* parent = nullptr);
    ~ChannelSurface() override;

    // Starts pulling the channel unless the surface pulls already.
    void start(std::int64_t channel);

    PreviewView& preview() const { return *preview_; }
    // The capture channel pulled, counted from 0; none before the first start.
    std::optional<int> captureChannel() const { return captureChannel_; }

    // The capture channel behind a stored channel number: channel(n) reads capture channel n − 1,
    // and a number no channel can have reads as −1, which has no source.
    static int captureChannel(std::int64_t channel);

private:
    void pull();

    QPointer<AppState> state_;
    PreviewView* preview_;
    std::optional<int> captureChannel_;
    QTimer timer_;
};

} // namespace palomir
