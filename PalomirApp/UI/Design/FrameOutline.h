#pragma once

#include "UI/Design/OutlineSides.h"
#include "UI/Design/PaintCache.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace palomir {

class PreviewView;

// The rounded outline of a widget that holds live pictures: the widget is clipped to the rounded
// rect (its children included) and the outline is painted over everything it holds, so the stroke
// also covers the clip's stepped edge. A child of the framed widget, kept on top at its full size;
// it never takes the pointer. Its straight sides are filled; the stroke is drawn once per size,
// colour and width and only its corners are copied from then on, where a repaint reaches them.
class FrameOutline : public QWidget {
    Q_OBJECT
public:
    FrameOutline(QWidget* framed, qreal radius);
    ~FrameOutline() override;

    void setStroke(const QColor& color, qreal width);
    const QColor& strokeColor() const { return color_; }
    qreal strokeWidth() const { return width_; }
    // The part of the outline over `view`, a preview within the framed widget, is drawn by the view
    // in its picture's own paint; the outline paints only beside it, so the view's pictures no
    // longer repaint it. `beneath`, when given, is what the framed widget itself draws over the view
    // (in the view's coordinates, within the region painted), drawn first in the same paint.
    void drawOver(PreviewView& view, std::function<void(QPainter&, const QRegion&)> beneath = {});

    // The rounded rect a framed widget of `bounds` is clipped to.
    static QRegion clip(const QRect& bounds, qreal radius);
    // Where the outline of `bounds` lies: along the sides and within the corner squares.
    static QRegion strokeRegion(const QRect& bounds, qreal radius, qreal width);
    // The side of the corner squares of strokeRegion(), where the outline curves.
    static int cornerSquare(qreal radius, qreal width);
    // The outline of `bounds`, as the widget strokes it.
    static void stroke(QPainter& painter, const QRect& bounds, qreal radius, const QColor& color, qreal width);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void follow();
    void findRegion();
    // Where the view lies in the outline's coordinates; empty without one.
    QRect viewRect() const;
    void strokeAll(QPainter& painter) const;
    // The stroke within `region`: the sides filled, the corners from the picture of it kept.
    void paintStroke(QPainter& painter, const QRegion& region);

    qreal radius_;
    QColor color_;
    qreal width_ = 1;
    PaintCache drawn_;
    QRegion region_; // where the stroke lies
    OutlineSides sides_;
    QRegion corners_; // where the stroke curves
    // The view drawOver() named, held as a widget: its events reach the filter while it is destroyed.
    QPointer<QWidget> view_;
};

} // namespace palomir
