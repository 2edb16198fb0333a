/*
 * Draws a capsule button by hand. sizeHint() and paintEvent() build on the same paddings, spacing
 * and symbol size, so a change to the arrangement has to be made in both.
 */
#include "UI/Recording/HoverActionButton.h"

#include "UI/Design/Font.h"
#include "UI/Design/Shapes.h"
#include "UI/Design/Symbols.h"

#include <QFontMetrics>
#include <QPainter>

namespace palomir {

namespace {
constexpr qreal kHoverActionFontSize = Font::kSmallestSize;
} // namespace

HoverActionButton::HoverActionButton(const QString& text, Symbol symbol, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol)
{
    setText(text);
    setFont(Font::inter(kHoverActionFontSize, Font::semibold));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The font's ascent is the side of the symbol's square, so the symbol grows with the label.
int HoverActionButton::symbolSize() const { return QFontMetrics(font()).ascent(); }

QSize HoverActionButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // With a symbol of 11 and a text 60 wide this gives 11 + 5 + 60 + 24 = 100.
    return {symbolSize() + kSpacing + metrics.horizontalAdvance(text()) + 2 * kHorizontalPadding,
            metrics.height() + 2 * kVerticalPadding};
}

void HoverActionButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before anything is drawn, the opacity applies to the fill, ring, symbol and text alike.
    if (isDown())
        painter.setOpacity(kPressedOpacity);
    const QRectF area = rect();
    QColor fill(Qt::black);
    fill.setAlphaF(kFillOpacity);
    painter.fillPath(Shapes::capsule(area), fill);
    QColor ring(Qt::white);
    ring.setAlphaF(kRingOpacity);
    painter.setPen(QPen(ring, 1));
    painter.drawPath(Shapes::capsule(Shapes::strokeRect(area, 1)));
    const int side = symbolSize();
    Symbols::paint(painter, symbol_, QRectF(kHorizontalPadding, (height() - side) / 2.0, side, side), Qt::white);
    painter.setPen(Qt::white);
    // For a symbol of 11 the text starts at 12 + 11 + 5 = 28.
    painter.drawText(QRectF(kHorizontalPadding + side + kSpacing, 0, width(), height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

} // namespace palomir
