#pragma once

#include "Engines/Capture/RecorderEngine.h"
#include "UI/Design/Font.h"
#include "UI/Design/Symbol.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

namespace palomir {

class AppState;
class AudioMeter;
class ChannelTelemetry;
class GlowUnderlay;
class HoverActionButton;
class PalomirButton;
class PreviewSurface;
class RoundTileButton;
class TileOverlay;

// The tile of a channel fed by a capture-card input: its live picture with the input and
// recording tags ("No signal" over it once its pictures stop), the meter and, while hovered or selected, its record and full-screen buttons;
// under it the health, the format, the group link, new dropped frames and the card's detail. A
// click on the picture selects or deselects the channel. Painted; only its buttons are widgets.
//
// A channel whose source changed during a take records on in its place until that place stops;
// meanwhile its strip says what the channel takes after the take ("Not used" when nothing).
//
// The channel is reached in the recorder group by its place there. A channel with no place (its
// input was missing when the group was prepared) has no snapshot and no picture, and its record
// button and "Clear" are off: the place it would fall back to is another input's.
class ChannelCard : public QWidget {
    Q_OBJECT
public:
    using ChannelID = RecorderEngine::ChannelID;
    using Snapshot = RecorderEngine::ChannelSnapshot;

    static constexpr qreal kRadius = 14;
    static constexpr qreal kRingInset = 2;
    static constexpr qreal kRingWidth = 2;
    static constexpr qreal kGlowRadius = 18;
    static constexpr qreal kGlowOpacity = 0.35;
    static constexpr int kPictureInset = 10;
    static constexpr int kTagSpacing = 7;
    static constexpr int kMeterHeight = 78;
    static constexpr int kActionInset = 12;
    static constexpr int kRecordDiameter = 34;
    static constexpr int kFullscreenDiameter = 28;
    static constexpr int kStripHorizontalPadding = 11;
    static constexpr int kStripVerticalPadding = 9;
    static constexpr int kStripSpacing = 4;
    static constexpr int kRowSpacing = 7;
    static constexpr int kDropSpacing = 6;
    static constexpr int kStatusSymbolSize = Font::kSmallestSize;
    static constexpr int kDetailLines = 2;

    // The health look of a snapshot, or of none; a channel whose pictures stopped is never "Locked",
    // whatever its card last said.
    struct Health {
        Symbol symbol;
        QString help;
        QColor colour;
    };
    static Health health(const Snapshot* snapshot, bool noSignal = false);
    // The tile's own health look.
    Health health() const { return health(snapshot_ ? &*snapshot_ : nullptr, noSignal_); }
    bool isNoSignal() const { return noSignal_; }

    ChannelCard(AppState& state, ChannelTelemetry& telemetry, int operatorChannel, bool isFullscreen,
                QWidget* parent = nullptr);
    ~ChannelCard() override;

    // Re-reads the state and the telemetry.
    void refresh();

    int operatorChannel() const { return operatorChannel_; }
    bool isFullscreen() const { return isFullscreen_; }
    bool isHovering() const { return hovering_; }
    bool isSelected() const { return selected_; }
    std::optional<ChannelID> recorderIndex() const { return recorderIndex_; }
    const std::optional<Snapshot>& snapshot() const { return snapshot_; }
    bool isRecording() const { return snapshot_ && snapshot_->recording; }

    QString formatText() const;
    // "n dropped", or empty when no drop is new.
    QString dropsText() const;
    QString detailText() const;
    // "After this take: " and the channel's new source, while its place records on past a change;
    // else empty.
    QString afterTakeText() const { return afterTake_; }
    bool showsLink() const { return snapshot_ && snapshot_->synchronized; }
    QColor glowColour() const;

    QRect pictureRect() const;
    QRect stripRect() const;
    // Times the children were laid out: at a resize, or at a refresh that changed what they are
    // placed by (the meter shown or hidden, its channel count), never at a status tick alone.
    std::uint64_t placements() const { return placements_; }
    // Everything the strip draws, as one text.
    QString stripContent() const;
    QRect healthSymbolRect() const;
    QRect linkRect() const;

    PreviewSurface& surface() const { return *surface_; }
    TileOverlay& overlay() const { return *overlay_; }
    AudioMeter& meter() const { return *meter_; }
    RoundTileButton& recordButton() const { return *record_; }
    RoundTileButton& fullscreenButton() const { return *fullscreen_; }
    // Only in full screen.
    HoverActionButton* exitButton() const { return exit_; }
    PalomirButton& clearButton() const { return *clear_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString afterTakeFor() const;
    static int pictureHeight(int width);
    static int rowHeight();
    int afterTakeHeight() const;
    int detailHeight(int width) const;
    int stripHeight(int width) const;
    void refreshButtons();
    // What place() lays the children out by.
    struct Placement {
        QSize size;
        bool meter = false;
        std::size_t levels = 0;
        bool operator==(const Placement&) const = default;
    };
    Placement placement() const;
    void place();
    void paintStrip(QPainter& painter) const;
    void toggleRecording();
    void toggleFullscreen();
    void clearDrops();
    void setHovering(bool hovering);

    AppState& state_;
    ChannelTelemetry& telemetry_;
    const int operatorChannel_;
    const bool isFullscreen_;
    bool hovering_ = false;
    bool selected_ = false;
    bool pressed_ = false;
    bool noSignal_ = false;
    std::optional<ChannelID> recorderIndex_;
    std::optional<Snapshot> snapshot_;
    std::uint64_t newDrops_ = 0;
    QString afterTake_;
    Placement placed_;
    std::uint64_t placements_ = 0;
    // What the strip last showed (stripContent): a refresh repaints the strip only when it changes.
    QString stripShown_;
    // What the card's height follows besides its width (the after-take line and the detail): a
    // refresh asks its row for a new layout only when it changes.
    QString heightShown_;
    // The detail's wrapped height, measured once per text and width: shaping it is the dearest
    // part of a layout.
    struct DetailMeasure {
        QString text;
        int width = -1;
        int height = 0;
    };
    mutable DetailMeasure detailMeasure_;
    PreviewSurface* surface_;
    AudioMeter* meter_;
    TileOverlay* overlay_;
    RoundTileButton* record_;
    RoundTileButton* fullscreen_;
    HoverActionButton* exit_ = nullptr;
    PalomirButton* clear_;
    // Lives beside the tile in its parent; whichever of tile and parent goes first takes it.
    QPointer<GlowUnderlay> glow_;
};

} // namespace palomir
