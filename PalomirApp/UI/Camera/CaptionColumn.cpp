/*
 * Collects symbols and already fitted texts in order, then stacks them downwards from a top edge
 * worked out from their total height. Measuring and painting use the same item heights and
 * spacing, which keeps the column centred.
 */
#include "UI/Camera/CaptionColumn.h"

#include "UI/Design/Symbols.h"

#include <QPainter>

namespace palomir {

void CaptionColumn::addSymbol(Symbol symbol, qreal size, const QColor& colour)
{
    items.push_back({symbol, size, {}, colour});
}

void CaptionColumn::addText(FittedText text, const QColor& colour)
{
    items.push_back({std::nullopt, 0, std::move(text), colour});
}

qreal CaptionColumn::height() const
{
    qreal total = 0;
    for (const auto& item : items)
        total += item.symbol ? item.symbolSize : item.text.height();
    // Gaps lie only between items: heights 20 and 15 with spacing 4 give 39. The check keeps the
    // unsigned size() - 1 from wrapping on an empty column.
    if (!items.empty())
        total += spacing * qreal(items.size() - 1);
    return total;
}

void CaptionColumn::paint(QPainter& painter, const QRectF& box) const
{
    qreal top = box.center().y() - height() / 2;
    for (const auto& item : items) {
        if (item.symbol) {
            const QRectF square(box.center().x() - item.symbolSize / 2, top, item.symbolSize, item.symbolSize);
            Symbols::paint(painter, *item.symbol, square, item.colour);
            top += item.symbolSize;
        } else {
            item.text.paintCentred(painter, QRectF(box.left(), top, box.width(), item.text.height()), item.colour);
            top += item.text.height();
        }
        top += spacing;
    }
}

QColor CaptionColumn::faded(QColor colour, qreal opacity)
{
    // Scales the alpha the colour already has: 0.5 at opacity 0.5 becomes 0.25.
    colour.setAlphaF(float(colour.alphaF() * opacity));
    return colour;
}

} // namespace palomir
