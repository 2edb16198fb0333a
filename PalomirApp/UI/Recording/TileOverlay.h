#pragma once

#include "UI/Design/OutlineSides.h"
#include "UI/Design/PaintCache.h"
#include "UI/Design/PictureBadge.h"

#include <QPointer>
#include <QRegion>
#include <QWidget>

#include <optional>

namespace palomir {

class PreviewView;

// What a channel tile draws over its live picture and round its edge: the "Input n" and "Rec"
// tags at the picture's top left (the "Rec" tag in `warn` while the input has stopped sending or
// writing), the centred "Reconfiguring…" badge or the picture's mark ("No signal",
// "Reconnecting…"), the outline (2 in `live` while recording, else 1 in `line`) and the selection
// ring in `accent` inside it. It takes no clicks and covers the whole tile. What it draws is kept as
// a picture and copied where it lies (the straight sides of the outline and the ring filled), as
// the picture under it repaints it many times a second; the part over the picture is drawn by the
// picture's view in its own paint, so the overlay is not repainted with each picture. Its name says
// the tags ("Input 1, Rec") and its description the badge, told again when a flag changes.
class TileOverlay : public QWidget {
    Q_OBJECT
public:
    // The tile kind's measures.
    struct Measures {
        qreal radius;
        qreal ringInset;
        qreal ringWidth;
        int tagInset;
        int tagSpacing;
    };

    static constexpr qreal kRecordingOutline = 2;
    static constexpr qreal kOutline = 1;
    static constexpr qreal kTagFillOpacity = 0.55;

    TileOverlay(Measures measures, int channel, QWidget* tile);
    ~TileOverlay() override;

    void setRecording(bool recording);
    void setSelected(bool selected);
    void setReconfiguring(bool reconfiguring);
    // The words marking a picture that has stopped, over it in the warning colour (unless
    // reconfiguring); empty for none.
    void setMark(const QString& words);
    // The input says it stopped sending or writing: a recording tile's "Rec" tag is not its plain red.
    void setInputStopped(bool stopped);
    // The picture's rect in the tile; the tags and the badge sit in it.
    void setPictureRect(const QRect& picture);
    // The view that shows the picture, at the picture's rect: it draws what lies over it.
    void drawOver(PreviewView& view);

    bool isRecording() const { return recording_; }
    bool isSelected() const { return selected_; }
    bool isReconfiguring() const { return reconfiguring_; }
    const QString& mark() const { return mark_; }
    // The badge's text, or empty without one.
    // The input's tag, "Input 3": the words that name the tile.
    QString inputText() const;
    QString badgeText() const;
    QColor recordingTagColour() const;
    qreal outlineWidth() const { return recording_ ? kRecordingOutline : kOutline; }
    QColor outlineColour() const;
    QRect badgeRect() const;
    QRect recordingTagRect() const;

    // The tile's rounded shape as a region, clipped to `child` and in its coordinates: a live
    // picture cannot be clipped by painting, so its corners are masked.
    static QRegion cornerMask(const QRect& tile, qreal radius, const QRect& child);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void paintAll(QPainter& painter) const;
    void paintFrame(QPainter& painter) const;
    // Where the tags and the badge lie.
    QRegion marksRegion() const;
    // The side of the corner squares, where the outline and the ring curve.
    int cornerSquare() const;
    // The overlay within `region` of the tile: the straight sides of the outline and the ring
    // filled, the rest from the picture of it kept.
    void paintDrawn(QPainter& painter, const QRegion& region);
    // Draws anew at the next paint.
    void changed();
    // Sets one of the flags the overlay draws from, redrawing only on a change.
    void setFlag(bool& flag, bool value);
    // The tags' and the badge's words, as a screen reader hears them.
    void tellWords();
    std::optional<PictureBadge> badge() const;

    Measures measures_;
    int channel_;
    QRect picture_;
    bool recording_ = false;
    bool selected_ = false;
    bool reconfiguring_ = false;
    QString mark_;
    bool inputStopped_ = false;
    PaintCache drawn_;
    QRegion drawnRegion_; // where anything is drawn: the edge band, the tags and the badge
    QRegion curvesRegion_; // the same but for the straight sides
    OutlineSides outlineSides_;
    OutlineSides ringSides_; // none unless selected
    QPointer<PreviewView> view_;
};

} // namespace palomir
