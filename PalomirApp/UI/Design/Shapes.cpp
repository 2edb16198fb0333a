/*
 * Builds the rounded paths, inset rects and outline regions that widgets paint or mask with. The
 * functions keep no state, and capsule() is roundedRect() with the largest radius that fits.
 */
#include "UI/Design/Shapes.h"

#include "UI/Design/OutlineSides.h"

#include <algorithm>

namespace palomir {

QPainterPath Shapes::roundedRect(const QRectF& rect, qreal radius)
{
    QPainterPath path;
    // One radius for both axes keeps corners circular: a 40 by 10 rect asked for 8 gets 5.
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

QRegion Shapes::outlineRegion(const QRect& rect, int edge, int corner)
{
    QRegion outline;
    outline += QRect(rect.left(), rect.top(), rect.width(), edge);
    // QRect::bottom() is the last row inside the rect, hence the + 1: top 0, height 20 and edge 2
    // start at row 18.
    outline += QRect(rect.left(), rect.bottom() + 1 - edge, rect.width(), edge);
    outline += QRect(rect.left(), rect.top(), edge, rect.height());
    outline += QRect(rect.right() + 1 - edge, rect.top(), edge, rect.height());
    return (outline + OutlineSides::corners(rect, corner)) & rect;
}

} // namespace palomir
