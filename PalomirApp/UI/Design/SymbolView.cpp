/*
 * Shows one symbol in one colour, in a square fixed at construction. The size never depends on the
 * symbol, so the setters only schedule a repaint, and skip it when nothing changes; Symbols::paint
 * does the drawing.
 */
#include "UI/Design/SymbolView.h"

#include "UI/Design/Symbols.h"

#include <QPainter>

namespace palomir {

SymbolView::SymbolView(Symbol symbol, int size, const QColor& color, QWidget* parent)
    : QWidget(parent)
    , symbol_(symbol)
    , color_(color)
{
    setFixedSize(size, size);
}

void SymbolView::setColor(const QColor& color)
{
    if (color == color_)
        return;
    color_ = color;
    update();
}

void SymbolView::setSymbol(Symbol symbol, const QColor& color)
{
    if (symbol == symbol_ && color == color_)
        return;
    symbol_ = symbol;
    color_ = color;
    update();
}

void SymbolView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    Symbols::paint(painter, symbol_, rect(), color_);
}

} // namespace palomir
