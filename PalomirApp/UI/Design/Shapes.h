#pragma once

#include <QPainterPath>
#include <QRectF>

namespace palomir {

// The design's shapes with continuous corners, made in one place so the corner curve can be
// refined without touching any view.
class Shapes {
public:
    static QPainterPath roundedRect(const QRectF& rect, qreal radius);
    static QPainterPath capsule(const QRectF& rect);
    // The rect inset by half a stroke, so a stroke of that width lies wholly inside rect.
    static QRectF strokeRect(const QRectF& rect, qreal strokeWidth);
};

} // namespace palomir
