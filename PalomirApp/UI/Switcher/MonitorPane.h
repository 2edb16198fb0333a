#pragma once

#include "UI/Design/OutlineSides.h"
#include "UI/Design/PaintCache.h"
#include "UI/Shared/TallyWords.h"

#include <QColor>
#include <QRegion>
#include <QStaticText>
#include <QString>
#include <QWidget>

class QPainter;

namespace palomir {

class CanvasSink;
class CanvasSurface;
class ProgramMeter;

// One switcher monitor: its sink's picture filling the pane under a darkening scrim (black from
// 0.15 at the top to 0.5 at the bottom), the bus tag at the top and the one-line caption at the
// bottom, on black, clipped to radius 14 and outlined 2 wide in the bus colour. The programme pane
// carries its meter at the leading edge. While the source on the pane's bus sends no picture, its
// mark ("No signal", "Reconnecting…") in the warning colour sits in the middle, drawn and told like
// the tag. The scrim is dealt into each picture as it is converted; tag and outline are drawn once
// per size and copied (the outline's straight sides filled), and the caption laid out once per text, by the picture in its own paint: as
// widgets over it they were repainted with every picture. Painted, the words reach a screen reader
// as the pane's name (its tag, the caption and the tally, "Program, Camera 1, on air") and its
// description (the mark), told again only when they change. Main thread only.
class MonitorPane : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kRadius = 14;
    static constexpr qreal kBorderWidth = 2;
    static constexpr int kScrimTopAlpha = 38;
    static constexpr int kScrimBottomAlpha = 128;
    // The programme meter's place: in from the leading edge, and from the top and bottom.
    static constexpr int kMeterInset = 9;
    static constexpr int kMeterMargin = 36;

    struct Look {
        QString tag;
        QColor colour;
        int captionSize;
        int inset;
    };
    static Look preview();
    static Look programme();

    // `sink` must outlive the pane.
    MonitorPane(CanvasSink& sink, Look look, QWidget* parent = nullptr);

    // The shown source's caption and where it stands on the buses, set together so that a take
    // is told once.
    void setCaption(const QString& caption, Tally tally);
    const QString& caption() const { return caption_; }
    Tally tally() const { return tally_; }
    // The caption as drawn, elided to the pane.
    const QString& shownCaption() const { return shownCaption_; }
    CanvasSurface& surface() const { return *surface_; }
    // Takes `meter` and keeps it at the leading edge, its caption drawn by the picture.
    void setMeter(ProgramMeter* meter);
    // The words marked in the middle; empty for none.
    void setMark(const QString& words);
    const QString& mark() const { return mark_; }
    bool isNoSignal() const;
    // Where the mark lies; empty without it.
    QRect markRect() const;

protected:
    // The meter asks for a new layout when its channel count or its caption changes.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();
    void tellWords();
    QRect tagRect() const;
    QRect captionRect() const;
    QFont captionFont() const;
    // What lies over the picture, within `region`, in the pane's coordinates (the picture's too).
    void paintOverPicture(QPainter& painter, const QRegion& region);
    // The tag and the outline, as kept.
    void paintOverlay(QPainter& painter) const;

    Look look_;
    QString caption_;
    QString shownCaption_;
    QString mark_;
    Tally tally_ = Tally::none;
    QStaticText staticCaption_;
    QRect captionRect_;
    QRegion overlayRegion_; // where the tag, the outline and the mark lie
    QRegion cornersRegion_; // the same but for the outline's straight sides
    OutlineSides sides_;
    CanvasSurface* surface_;
    ProgramMeter* meter_ = nullptr;
    PaintCache overlay_;
};

} // namespace palomir
