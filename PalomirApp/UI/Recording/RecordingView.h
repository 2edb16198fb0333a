#pragma once

#include "Support/MonotonicClock.h"
#include "UI/Shared/Page.h"

#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>

namespace palomir {

class AppState;
class DestinationCard;
class FormatCard;
class FullscreenEscapeFilter;
class InputChannelsCard;
class RecordingMultiview;
class TransportCard;

// The Recording tab's page: the transport card; a row of the inputs column and the multiview area;
// the schedules area. It owns the master clock text (the time of day, or the take's elapsed time,
// at the programme frame rate, every 0.1 s) and, while shown, the Esc filter that leaves the
// full-screen channel. Leaving the page stops nothing.
class RecordingView : public Page {
    Q_OBJECT
public:
    using WallClock = std::function<std::chrono::system_clock::time_point()>;

    static constexpr std::chrono::milliseconds kClockInterval {100};
    static constexpr int kSpacing = 18;
    static constexpr int kInputsWidth = 330;
    static constexpr const char* kInitialClock = "00:00:00:00";

    // `wallClock` gives the time of day; `hostClock` is the clock takes are stamped on.
    explicit RecordingView(AppState& state, WallClock wallClock = std::chrono::system_clock::now,
                           MonotonicClock hostClock = std::chrono::steady_clock::now, QWidget* parent = nullptr);
    ~RecordingView() override;

    // Installs the Esc filter, then asks for camera access when it was never asked.
    void appear() override;
    // Removes the Esc filter; everything else carries on.
    void leave() override;
    // The transport card: Record all / Stop all and the clock stay in reach however far the page
    // is scrolled.
    QWidget* pinnedTop() const override;

    const QString& clockText() const { return clockText_; }
    TransportCard* transport() const { return transport_; }
    InputChannelsCard* inputChannels() const { return inputs_; }
    FormatCard* format() const { return format_; }
    DestinationCard* destination() const { return destination_; }
    FullscreenEscapeFilter* escapeFilter() const { return escape_; }
    // The column the format and destination cards join, the multiview's area and the schedules'.
    QWidget* inputsColumn() const { return inputsColumn_; }
    QWidget* multiviewArea() const { return multiviewArea_; }
    RecordingMultiview* multiview() const { return multiview_; }
    QWidget* schedulesArea() const { return schedulesArea_; }

private:
    void tick();
    void refresh();

    AppState& state_;
    WallClock wallClock_;
    MonotonicClock hostClock_;
    QString clockText_ = QString::fromLatin1(kInitialClock);
    QTimer clockTimer_;
    FullscreenEscapeFilter* escape_;
    TransportCard* transport_;
    QWidget* inputsColumn_;
    InputChannelsCard* inputs_;
    FormatCard* format_;
    DestinationCard* destination_;
    QWidget* multiviewArea_;
    QWidget* schedulesArea_;
    RecordingMultiview* multiview_;
};

} // namespace palomir
