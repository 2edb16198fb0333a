#pragma once

#include "UI/Shared/TallyWords.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <vector>

namespace palomir {

class AppState;
class AudioMeter;
class ChannelTelemetry;
class MultiviewSurface;
class MultiviewTileOverlay;
class PalomirTag;

// One capture channel in the Multiview's grid: its live picture, its tally as a border and a tag,
// its name, and the audio meter of a channel the capture-card recorder records. A click lines the
// channel up in the switcher's preview. Main thread only.
class MultiviewTile : public QWidget {
    Q_OBJECT
public:
    using Tally = palomir::Tally;

    static constexpr int kMeterLeft = 5;
    static constexpr int kMeterVerticalInset = 8;
    static constexpr qreal kTallyBorder = 3;
    static constexpr qreal kPlainBorder = 1;

    MultiviewTile(AppState& state, ChannelTelemetry& telemetry, int channel, QWidget* parent = nullptr);

    // Re-reads the tally, the name and the levels.
    void refresh();
    // Re-reads the levels alone (the recorder's figures change far more often than the rest).
    void refreshLevels();

    int channel() const { return channel_; }
    Tally tally() const { return tally_; }
    QColor tallyColour() const;
    qreal borderWidth() const;
    QString accessibilityText() const;
    // The channel's levels from the capture-card recorder, empty for any other source.
    std::vector<float> levels() const;

    // The tag shown, or none.
    const PalomirTag* tag() const { return tag_; }
    // Shown only while there are levels.
    const AudioMeter& meter() const { return *meter_; }
    const MultiviewSurface& surface() const { return *surface_; }
    const MultiviewTileOverlay& overlay() const { return *overlay_; }
    bool isHovering() const { return hovering_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Tally readTally() const;
    void showTally(Tally tally);
    void refreshBorder();
    void place();
    void lineUpInPreview();

    AppState& state_;
    ChannelTelemetry& telemetry_;
    const int channel_;
    QString label_;
    Tally tally_ = Tally::none;
    bool hovering_ = false;
    bool pressed_ = false;
    MultiviewSurface* surface_;
    AudioMeter* meter_;
    PalomirTag* tag_ = nullptr;
    MultiviewTileOverlay* overlay_;
};

} // namespace palomir
