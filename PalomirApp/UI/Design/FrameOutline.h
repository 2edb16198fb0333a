#pragma once

#include "UI/Design/PaintCache.h"

#include <QColor>
#include <QWidget>

namespace palomir {

// The rounded outline of a widget that holds live pictures: the widget is clipped to the rounded
// rect (its children included) and the outline is painted over everything it holds, so the stroke
// also covers the clip's stepped edge. A child of the framed widget, kept on top at its full size;
// it never takes the pointer. The stroke is drawn once per size, colour and width and copied from
// then on, only along the edges a repaint reaches.
class FrameOutline : public QWidget {
    Q_OBJECT
public:
    FrameOutline(QWidget* framed, qreal radius);

    void setStroke(const QColor& color, qreal width);
    const QColor& strokeColor() const { return color_; }
    qreal strokeWidth() const { return width_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void follow();
    void findRegion();
    void stroke(QPainter& painter) const;

    qreal radius_;
    QColor color_;
    qreal width_ = 1;
    PaintCache drawn_;
    QRegion region_; // where the stroke lies
};

} // namespace palomir
