#pragma once

#include <QStaticText>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstddef>
#include <vector>

class QLabel;
class QPainter;

namespace palomir {

class AppState;
class AudioMeter;

// The programme's level meter beside the programme monitor: a live AudioMeter framed to
// 8 × max(channels, 2) + 12, above a caption naming where the programme sound comes from. The
// meter is as wide as its frame or the caption's room, whichever is wider, whatever the name: a
// longer name is cut at its end with an ellipsis (" — not running" kept), so the meter never grows
// into the picture. While
// shown, a 20 Hz poll copies the state's programme levels in when they differ ([0, 0] for none),
// so a steady programme repaints nothing. It meters what is encoded: while nothing is, it shows no
// level, dimmed, and says so. The caption lies over the programme's picture: the monitor draws it in
// the picture's own paint, its text laid out once per text, so a new picture neither repaints it as
// a widget nor shapes its text again. Main thread only.
class ProgramMeter : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kPollInterval {50};
    static constexpr int kSpacing = 6;
    // The widest the caption's capsule grows, and its padding either side of the text.
    static constexpr int kCaptionRoom = 150;
    static constexpr int kCaptionPadding = 6;

    // `state` must outlive the meter.
    explicit ProgramMeter(AppState& state, QWidget* parent = nullptr);

    const std::vector<float>& levels() const { return levels_; }
    AudioMeter& meter() const { return *meter_; }
    QLabel& caption() const { return *caption_; }
    // The caption's whole text, which the capsule may show cut.
    const QString& captionText() const { return captionText_; }
    // Where the caption lies in the meter.
    QRect captionRect() const;
    // Draws the caption's capsule and text with `painter` on the meter's coordinates.
    void paintCaption(QPainter& painter) const;
    bool isPolling() const { return poll_.isActive(); }
    // Counts the times new levels were stored.
    std::size_t levelChanges() const { return levelChanges_; }

    static int frameWidth(std::size_t channels);
    // Without a device "On air" while the synthetic driver carries the on-air source's sound, else
    // "No programme sound"; the device's name, with " — not running" while it is stopped.
    static QString sourceLabel(const QString& deviceName, bool running, bool synthesising);

    // One poll, as the timer makes it.
    void poll();

    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refreshCaption();

    AppState& state_;
    QWidget* frame_;
    AudioMeter* meter_;
    QLabel* caption_;
    QString captionText_;
    QStaticText shownCaption_; // the caption's text as the label shows it, laid out once
    std::vector<float> levels_ {0, 0};
    std::size_t levelChanges_ = 0;
    QTimer poll_;
};

} // namespace palomir
