/*
 * Draws a button by hand, with the symbol at the left edge and the label after it. The size hint
 * and the painting share the same symbol size and spacing, so they must change together or the
 * label no longer fits.
 */
#include "UI/Settings/CaptionSymbolButton.h"

#include "UI/Design/Font.h"
#include "UI/Design/Palette.h"
#include "UI/Design/Symbols.h"

#include <QFontMetrics>
#include <QPainter>

namespace palomir {

namespace {
constexpr qreal kPressedOpacity = 0.6;
}

CaptionSymbolButton::CaptionSymbolButton(const QString& text, Symbol symbol, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol)
{
    setText(text);
    setFont(Font::caption());
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

QSize CaptionSymbolButton::sizeHint() const
{
    // The taller of symbol and text sets the height: text 16 high, if taller than the symbol,
    // gives 16 + 2 * 3 = 22.
    const QFontMetrics metrics(font());
    return {kSymbolSize + kSpacing + metrics.horizontalAdvance(text()),
            std::max(kSymbolSize, metrics.height()) + 2 * kVerticalPadding};
}

void CaptionSymbolButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before anything is drawn, so symbol and label fade together.
    if (isDown())
        painter.setOpacity(kPressedOpacity);
    const QColor color = Palette::faint();
    const QRectF symbolRect(0, (height() - kSymbolSize) / 2.0, kSymbolSize, kSymbolSize);
    Symbols::paint(painter, symbol_, symbolRect, color);
    painter.setPen(color);
    painter.setFont(font());
    painter.drawText(QRect(kSymbolSize + kSpacing, 0, width() - kSymbolSize - kSpacing, height()),
                     Qt::AlignLeft | Qt::AlignVCenter, text());
}

} // namespace palomir
