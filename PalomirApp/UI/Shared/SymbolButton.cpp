/*
 * Draws one symbol centred in a button of fixed size policy and leaves clicks to
 * `QAbstractButton`. The size hint adds padding around the symbol, while `rowAction()` overrides
 * it with a fixed square.
 */
#include "UI/Shared/SymbolButton.h"

#include "UI/Design/Palette.h"
#include "UI/Design/Symbols.h"

#include <QPainter>

namespace palomir {

namespace {
constexpr int kSymbolButtonPadding = 4;
} // namespace

SymbolButton::SymbolButton(Symbol symbol, int size, const QColor& color, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), size_(size), color_(color)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

SymbolButton* SymbolButton::rowAction(Symbol symbol, int size, int side, const QString& tip, QWidget* parent)
{
    auto* button = new SymbolButton(symbol, size, Palette::faint(), parent);
    button->setFixedSize(side, side);
    button->setToolTip(tip);
    return button;
}

QSize SymbolButton::sizeHint() const
{
    // Padding on both sides: a symbol of 16 asks for 16 + 2 * 4 = 24 each way.
    return {size_ + 2 * kSymbolButtonPadding, size_ + 2 * kSymbolButtonPadding};
}

void SymbolButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Dividing by 2.0 keeps the half pixel: 16 within 25 starts at 4.5.
    const QRectF symbol((width() - size_) / 2.0, (height() - size_) / 2.0, size_, size_);
    // Pressed reads as a dimmer symbol, the plain style's only feedback.
    painter.setOpacity(isDown() ? 0.6 : 1.0);
    Symbols::paint(painter, symbol_, symbol, color_);
}

} // namespace palomir
