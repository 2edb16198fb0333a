#pragma once

#include <QPainterPath>
#include <QRectF>
#include <QRegion>

namespace palomir {

// The design's shapes with continuous corners, made in one place so the corner curve can be
// refined without touching any view.
class Shapes {
public:
    static QPainterPath roundedRect(const QRectF& rect, qreal radius);
    static QPainterPath capsule(const QRectF& rect);
    // The rect inset by half a stroke, so a stroke of that width lies wholly inside rect.
    static QRectF strokeRect(const QRectF& rect, qreal strokeWidth);
    // Where an outline lies inside rect: `edge` wide along its sides and a square of `corner` at
    // each corner, where the curve runs.
    static QRegion outlineRegion(const QRect& rect, int edge, int corner);
};

} // namespace palomir
