#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace palomir {

// Soft outer glows around rounded shapes (a shadow at zero offset). Painted from blurred images
// cached by size, radius and colour; never a QGraphicsDropShadowEffect, which would render the
// live pictures inside a card again on every frame.
class Glow {
public:
    // The glow of the rounded rect `shape` (corner radius `corner`) with blur radius `radius`.
    static void paint(QPainter& painter, const QRectF& shape, qreal corner, qreal radius, const QColor& color);
    // How far beyond the shape a glow of `radius` reaches.
    static int reach(qreal radius);
};

} // namespace palomir
