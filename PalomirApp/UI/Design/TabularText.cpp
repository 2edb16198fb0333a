#include "UI/Design/TabularText.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

namespace palomir {

qreal TabularText::digitCell(const QFont& font)
{
    const QFontMetricsF metrics(font);
    qreal widest = 0;
    for (QChar digit = u'0'; digit <= u'9'; digit = QChar(digit.unicode() + 1))
        widest = std::max(widest, metrics.horizontalAdvance(digit));
    return widest;
}

qreal TabularText::width(const QFont& font, const QString& text)
{
    const QFontMetricsF metrics(font);
    const qreal cell = digitCell(font);
    qreal total = 0;
    for (const QChar c : text)
        total += c.isDigit() ? cell : metrics.horizontalAdvance(c);
    return total;
}

void TabularText::draw(QPainter& painter, const QPointF& origin, const QString& text)
{
    const QFontMetricsF metrics(painter.font());
    const qreal cell = digitCell(painter.font());
    qreal x = origin.x();
    for (const QChar c : text) {
        const qreal advance = metrics.horizontalAdvance(c);
        const qreal slot = c.isDigit() ? cell : advance;
        painter.drawText(QPointF(x + (slot - advance) / 2, origin.y()), QString(c));
        x += slot;
    }
}

} // namespace palomir
