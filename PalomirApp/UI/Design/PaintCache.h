#pragma once

#include <QImage>

#include <functional>

class QPainter;
class QRegion;
class QWidget;

namespace palomir {

// A widget's drawing kept as a picture at the widget's size and pixel ratio, for what lies over a
// live picture and is repainted with each of its pictures: drawn once, then copied, until
// forgotten or the size or ratio changes. Main thread only.
class PaintCache {
public:
    // The picture of `widget`, drawn by `draw` on a transparent picture when none is kept.
    const QImage& picture(const QWidget& widget, const std::function<void(QPainter&)>& draw);
    void forget() { picture_ = QImage(); }
    bool isKept() const { return !picture_.isNull(); }

    // Draws the picture of `widget` at its origin within `region` only, rectangle by rectangle:
    // a clip of many rectangles blends far slower.
    void paint(QWidget& widget, const QRegion& region, const std::function<void(QPainter&)>& draw);
    // The same with a painter already on `widget` or on a child covering it from its origin.
    void paint(QPainter& painter, const QWidget& widget, const QRegion& region,
               const std::function<void(QPainter&)>& draw);

private:
    QImage picture_;
};

} // namespace palomir
