/*
 * Measures and paints a symbol with a line of text on a translucent plate, for laying over a
 * picture. size() and paint() use the same paddings, spacing and font ascent, so a change to one
 * has to be made in the other. Callers usually place the badge with centredOn() and pass that
 * rectangle to paint().
 */
#include "UI/Design/PictureBadge.h"

#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/Shapes.h"
#include "UI/Design/Symbols.h"

#include <QFontMetrics>
#include <QPainter>

namespace palomir {

QString PictureBadge::noSignalText()
{
    return QStringLiteral("No signal");
}

PictureBadge PictureBadge::warning(const QString& text)
{
    return warning(text, Font::caption());
}

PictureBadge PictureBadge::warning(const QString& text, const QFont& font)
{
    return {Symbol::ExclamationmarkTriangleFill, text, Palette::warn(), font};
}

QSize PictureBadge::size() const
{
    const QFontMetrics metrics(font);
    // The symbol is a square with the font's ascent as its side, so it grows with the text.
    return {metrics.ascent() + kSpacing + metrics.horizontalAdvance(text) + 2 * kHorizontalPadding,
            metrics.height() + 2 * kVerticalPadding};
}

QRect PictureBadge::centredOn(const QRect& picture) const
{
    QRect badge(QPoint(), size());
    // The size is not limited to the picture, so on a small one the badge reaches past its edges.
    badge.moveCenter(picture.center());
    return badge;
}

void PictureBadge::paint(QPainter& painter, const QRect& rect) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor plate = Palette::mediaPlaceholder();
    // The opacity applies to the plate alone; symbol and text keep their full colour.
    plate.setAlphaF(kPlateOpacity);
    painter.fillPath(Shapes::roundedRect(rect, kRadius), plate);
    const QFontMetrics metrics(font);
    const int symbol = metrics.ascent();
    const QRect content = rect.adjusted(kHorizontalPadding, kVerticalPadding, -kHorizontalPadding, -kVerticalPadding);
    // The local `symbol` is the side length and hides the member, hence `this->`. Dividing by 2.0
    // keeps the half: a side of 13 moves up by 6.5.
    Symbols::paint(painter, this->symbol, QRectF(content.left(), content.center().y() - symbol / 2.0, symbol, symbol),
                   colour);
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(content.adjusted(symbol + kSpacing, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
    painter.restore();
}

} // namespace palomir
