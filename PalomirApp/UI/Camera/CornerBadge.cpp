/*
 * Sizes a plate to its text, anchors it to the bottom-right corner and paints the text inside it.
 * Painting takes its geometry from the same rectangle callers can ask for.
 */
#include "UI/Camera/CornerBadge.h"

#include "UI/Camera/CaptionColumn.h"
#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/Shapes.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

namespace palomir {

QRectF CornerBadge::rect(const QSizeF& area, const QString& text)
{
    const QFontMetricsF metrics(Font::caption());
    // What is left for text after insets and padding: an area 200 wide leaves 174, so a 50 wide
    // text makes a badge 64 wide starting at x = 130. Below 26 the room stays 0 rather than going
    // negative.
    const qreal room = std::max<qreal>(0, area.width() - 2 * kInset - 2 * kPaddingX);
    const qreal textWidth = std::min(metrics.horizontalAdvance(text), room);
    const QSizeF size(textWidth + 2 * kPaddingX, metrics.height() + 2 * kPaddingY);
    return QRectF(QPointF(area.width() - kInset - size.width(), area.height() - kInset - size.height()), size);
}

void CornerBadge::paint(QPainter& painter, const QSizeF& area, const QString& text)
{
    const QRectF badge = rect(area, text);
    painter.fillPath(Shapes::roundedRect(badge, kRadius),
                     CaptionColumn::faded(Palette::mediaPlaceholder(), kFillOpacity));
    const QRectF inner = badge.adjusted(kPaddingX, kPaddingY, -kPaddingX, -kPaddingY);
    painter.setFont(Font::caption());
    painter.setPen(Palette::warn());
    painter.drawText(inner, Qt::AlignCenter,
                     QFontMetricsF(Font::caption()).elidedText(text, Qt::ElideRight, inner.width()));
}

} // namespace palomir
