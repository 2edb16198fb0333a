/*
 * Draws a tile's tags, badge, outline and selection ring, shared between this widget and the view
 * that shows the picture. A setter that changes something ends in changed(), which drops the kept
 * drawing, works out the regions again and asks both for a repaint. paintEvent() and the callback
 * given to the view in drawOver() both lead to paintDrawn(), which works in the tile's coordinates
 * and takes what it cannot fill directly from the drawing made by paintAll().
 */
#include "UI/Recording/TileOverlay.h"

#include "UI/Design/AccessibleText.h"
#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/PalomirTag.h"
#include "UI/Design/PreviewView.h"
#include "UI/Design/Shapes.h"
#include "UI/Design/Symbols.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace palomir {

namespace {

PictureBadge reconfiguringBadge()
{
    return {Symbol::ArrowTriangle2Circlepath, QStringLiteral("Reconfiguring…"), Palette::muted(), Font::caption()};
}

QString recordingTagText() { return QStringLiteral("Rec"); }

} // namespace

// Mouse events pass through to what lies beneath. The words are told here because the setters tell
// them only on a change.
TileOverlay::TileOverlay(Measures measures, int channel, QWidget* tile)
    : QWidget(tile), measures_(measures), channel_(channel)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    AccessibleText::setRole(*this, QAccessible::StaticText);
    tellWords();
}

TileOverlay::~TileOverlay()
{
    // The view would draw through an overlay no longer there.
    if (view_)
        view_->setOverlay({});
}

// Takes the member by reference so the setters share one guard. Setting the same value again costs
// nothing, whereas changed() would throw the kept drawing away.
void TileOverlay::setFlag(bool& flag, bool value)
{
    if (value != flag) {
        flag = value;
        tellWords();
        changed();
    }
}

void TileOverlay::tellWords()
{
    AccessibleText::setName(*this, recording_ ? inputText() + QStringLiteral(", ") + recordingTagText() : inputText());
    AccessibleText::setDescription(*this, badgeText());
}

void TileOverlay::setRecording(bool recording)
{
    setFlag(recording_, recording);
}

void TileOverlay::setSelected(bool selected)
{
    setFlag(selected_, selected);
}

void TileOverlay::setReconfiguring(bool reconfiguring)
{
    setFlag(reconfiguring_, reconfiguring);
}

void TileOverlay::setMark(const QString& words)
{
    if (words != mark_) {
        mark_ = words;
        tellWords();
        changed();
    }
}

void TileOverlay::setInputStopped(bool stopped)
{
    setFlag(inputStopped_, stopped);
}

// Reconfiguring hides the mark but does not clear it, so the mark shows again once reconfiguring
// ends.
std::optional<PictureBadge> TileOverlay::badge() const
{
    if (reconfiguring_)
        return reconfiguringBadge();
    if (!mark_.isEmpty())
        return PictureBadge::warning(mark_);
    return std::nullopt;
}

QString TileOverlay::badgeText() const
{
    const auto shown = badge();
    return shown ? shown->text : QString();
}

QColor TileOverlay::outlineColour() const
{
    return recording_ ? Palette::live() : Palette::line();
}

// Only the tag turns to the warning colour; the outline follows `recording_` alone.
QColor TileOverlay::recordingTagColour() const
{
    return inputStopped_ ? Palette::warn() : Palette::live();
}

void TileOverlay::setPictureRect(const QRect& picture)
{
    if (picture == picture_)
        return;
    picture_ = picture;
    changed();
}

QString TileOverlay::inputText() const { return QStringLiteral("Input %1").arg(channel_ + 1); }

// The tag follows the input's tag, so a longer "Input 10" pushes it right. With the picture at 2,
// an inset of 8, an input tag 50 wide and a spacing of 4, it starts at 2 + 8 + 50 + 4 = 64.
QRect TileOverlay::recordingTagRect() const
{
    const QSize input = PalomirTag::sizeFor(inputText());
    const QSize rec = PalomirTag::sizeFor(recordingTagText());
    return {picture_.left() + measures_.tagInset + input.width() + measures_.tagSpacing,
            picture_.top() + measures_.tagInset, rec.width(), rec.height()};
}

// Empty without a badge, which adds nothing to marksRegion().
QRect TileOverlay::badgeRect() const
{
    const auto shown = badge();
    return shown ? shown->centredOn(picture_) : QRect();
}

// The curve is rounded to whole pixels, as a region has no partial ones. The last step moves the
// child's top left to 0, 0; changed() moves it back to compare it with the tile.
QRegion TileOverlay::cornerMask(const QRect& tile, qreal radius, const QRect& child)
{
    const QRegion shape(Shapes::roundedRect(tile, radius).toFillPolygon().toPolygon());
    return shape.intersected(child).translated(-child.topLeft());
}

void TileOverlay::drawOver(PreviewView& view)
{
    view_ = &view;
    // The view's origin is the picture's top left, so the painter and the region shift in opposite
    // directions. With the picture at (4, 6), tile point (4, 6) lands on the view's (0, 0), and
    // the view's region moves by (4, 6) into the tile. `picture_` is read at each paint, so a
    // moved picture needs no new callback.
    view.setOverlay([this](QPainter& painter, const QRegion& region) {
        painter.translate(-picture_.topLeft());
        paintDrawn(painter, region.translated(picture_.topLeft()));
    });
    changed();
}

void TileOverlay::changed()
{
    drawn_.forget();
    const int corner = cornerSquare();
    // Takes the radius off again, leaving the width of the edge band that cornerSquare() added.
    const int edge = corner - int(std::ceil(measures_.radius));
    drawnRegion_ = Shapes::outlineRegion(rect(), edge, corner) + marksRegion();
    curvesRegion_ = OutlineSides::corners(rect(), corner) + marksRegion();
    outlineSides_ = OutlineSides(rect(), outlineWidth(), corner);
    // The ring lies `ringInset` inside the tile, so its corner squares shrink by as much.
    const qreal inset = measures_.ringInset;
    ringSides_ = selected_ ? OutlineSides(QRectF(rect()).adjusted(inset, inset, -inset, -inset), measures_.ringWidth,
                                          corner - int(inset))
                           : OutlineSides();
    // Qt repaints a widget over another wherever the two overlap, unless a mask keeps it out; the
    // picture's corners are masked to the tile's curve, so the overlay paints beyond it.
    const QRegion beside = drawnRegion_.subtracted(cornerMask(rect(), measures_.radius, picture_).translated(picture_.topLeft()));
    // Without a view the overlay draws everything itself and needs no mask.
    if (view_ && !beside.isEmpty())
        setMask(beside);
    update();
    // The whole view is asked for, so that a tag or badge just removed is cleared as well.
    if (view_)
        view_->updateOverlay(view_->rect());
}

void TileOverlay::resizeEvent(QResizeEvent*)
{
    changed();
}

// With a radius of 8, a ring inset of 3 and a ring width of 2, the band is max(5, 2) + 1 = 6 and
// the square 8 + 6 = 14. The recording outline's width counts even when not recording, so the
// square stays the same as recording starts and stops.
int TileOverlay::cornerSquare() const
{
    // The outline and ring run along the sides in a band of `edge` and curve within the corner
    // squares.
    const int edge = int(std::ceil(std::max(measures_.ringInset + measures_.ringWidth, kRecordingOutline))) + 1;
    return int(std::ceil(measures_.radius)) + edge;
}

QRegion TileOverlay::marksRegion() const
{
    QRegion marks(QRect(picture_.topLeft() + QPoint(measures_.tagInset, measures_.tagInset), PalomirTag::sizeFor(inputText())));
    if (recording_)
        marks += recordingTagRect();
    marks += badgeRect();
    return marks;
}

void TileOverlay::paintEvent(QPaintEvent* event)
{
    // A repaint of the bare middle of the tile ends here, before a painter is made.
    if (!event->region().intersects(drawnRegion_))
        return;
    QPainter painter(this);
    paintDrawn(painter, event->region());
}

void TileOverlay::paintDrawn(QPainter& painter, const QRegion& region)
{
    const qreal ratio = devicePixelRatioF();
    // The outline and the ring are filled together or not at all, because one region then decides
    // what is taken from the kept drawing: the curves and marks if the sides were filled, else
    // everything.
    const bool filled = outlineSides_.fills(ratio) && (!selected_ || ringSides_.fills(ratio));
    if (filled) {
        outlineSides_.fill(painter, region, outlineColour());
        ringSides_.fill(painter, region, Palette::accent());
    }
    drawn_.paint(painter, *this, region & (filled ? curvesRegion_ : drawnRegion_),
                 [this](QPainter& painter) { paintAll(painter); });
}

// Draws the whole overlay whatever part is being repainted, since the result is kept for later
// paints. Only what lies in `drawnRegion_` is copied out, so a new mark must also be added to
// marksRegion().
void TileOverlay::paintAll(QPainter& painter) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    QColor tagFill(Qt::black);
    tagFill.setAlphaF(kTagFillOpacity);
    const QSize input = PalomirTag::sizeFor(inputText());
    PalomirTag::paint(painter, QRect(picture_.topLeft() + QPoint(measures_.tagInset, measures_.tagInset), input),
                      inputText(), tagFill, Qt::white);
    if (recording_)
        PalomirTag::paint(painter, recordingTagRect(), recordingTagText(), recordingTagColour(), Qt::white);
    if (const auto shown = badge())
        shown->paint(painter, badgeRect());
    paintFrame(painter);
}

// A pen is centred on its path, so the path's radius is smaller by half the pen's width. With a
// tile radius of 8, an outline of 2 runs at radius 7. A ring of width 2 set in by 3 runs at 8 - 3
// - 1 = 4, which keeps the curves parallel.
void TileOverlay::paintFrame(QPainter& painter) const
{
    const QRectF area = rect();
    const qreal outline = outlineWidth();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(outlineColour(), outline));
    painter.drawPath(Shapes::roundedRect(Shapes::strokeRect(area, outline), measures_.radius - outline / 2));
    if (selected_) {
        const qreal inset = measures_.ringInset;
        const QRectF ring = area.adjusted(inset, inset, -inset, -inset);
        painter.setPen(QPen(Palette::accent(), measures_.ringWidth));
        painter.drawPath(Shapes::roundedRect(Shapes::strokeRect(ring, measures_.ringWidth),
                                             measures_.radius - inset - measures_.ringWidth / 2));
    }
}

} // namespace palomir
