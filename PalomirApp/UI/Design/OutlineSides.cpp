/*
 * Splits a stroked rounded outline into four straight bars on whole pixels and the curved corner
 * squares. The constructor works the bars out once; an empty region afterwards means no split was
 * possible, and fills() then answers false.
 */
#include "UI/Design/OutlineSides.h"

#include <QColor>
#include <QPainter>

#include <cmath>

namespace palomir {

OutlineSides::OutlineSides(const QRectF& bounds, qreal width, int corner)
{
    const QRect outer = bounds.toRect();
    const int line = int(width);
    const int across = outer.width() - 2 * corner, down = outer.height() - 2 * corner;
    // Comparing after the conversion to integers rejects fractional bounds or widths. A corner
    // that uses up a side is refused too: 20 wide with corner 10 leaves 0 across.
    if (QRectF(outer) != bounds || line != width || line <= 0 || across <= 0 || down <= 0)
        return;
    sides_ += QRect(outer.left() + corner, outer.top(), across, line);
    sides_ += QRect(outer.left() + corner, outer.bottom() + 1 - line, across, line);
    sides_ += QRect(outer.left(), outer.top() + corner, line, down);
    sides_ += QRect(outer.right() + 1 - line, outer.top() + corner, line, down);
}

bool OutlineSides::fills(qreal ratio) const
{
    // Whole points at a whole ratio are whole pixels.
    return !sides_.isEmpty() && ratio == std::round(ratio);
}

void OutlineSides::fill(QPainter& painter, const QRegion& region, const QColor& colour) const
{
    for (const QRect& part : region & sides_)
        painter.fillRect(part, colour);
}

QRegion OutlineSides::corners(const QRect& bounds, int corner)
{
    const QSize square(corner, corner);
    QRegion squares;
    squares += QRect(bounds.topLeft(), square);
    squares += QRect(QPoint(bounds.right() + 1 - corner, bounds.top()), square);
    squares += QRect(QPoint(bounds.left(), bounds.bottom() + 1 - corner), square);
    squares += QRect(QPoint(bounds.right() + 1 - corner, bounds.bottom() + 1 - corner), square);
    // Trims squares that stick out when the bounds are smaller than a corner.
    return squares & bounds;
}

} // namespace palomir
