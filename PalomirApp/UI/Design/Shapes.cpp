#include "UI/Design/Shapes.h"

#include <algorithm>

namespace palomir {

QPainterPath Shapes::roundedRect(const QRectF& rect, qreal radius)
{
    QPainterPath path;
    const qreal r = std::min({ radius, rect.width() / 2, rect.height() / 2 });
    path.addRoundedRect(rect, r, r);
    return path;
}

QPainterPath Shapes::capsule(const QRectF& rect) { return roundedRect(rect, std::min(rect.width(), rect.height()) / 2); }

QRectF Shapes::strokeRect(const QRectF& rect, qreal strokeWidth)
{
    const qreal half = strokeWidth / 2;
    return rect.adjusted(half, half, -half, -half);
}

} // namespace palomir
