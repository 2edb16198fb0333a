/*
 * Paints the board through one static routine, draw, which paintEvent calls with the widget's own
 * size and which needs no widget of its own.
 */
#include "UI/Switcher/Checkerboard.h"

#include <QPainter>

namespace palomir {

Checkerboard::Checkerboard(QWidget* parent) : QWidget(parent)
{
    // Clicks pass through to whatever lies behind the board.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// At width 20 the last column starts at 16 and reaches 24; a widget's own edge cuts it there.
void Checkerboard::draw(QPainter& painter, const QSize& size)
{
    QColor background(Qt::black);
    background.setAlphaF(float(kBackgroundOpacity));
    painter.fillRect(QRect(QPoint(0, 0), size), background);
    QColor cell(Qt::white);
    cell.setAlphaF(float(kCellOpacity));
    // Both ends included, so the partial cells at the edges are drawn.
    for (int row = 0; row <= size.height() / kCell; ++row)
        for (int column = 0; column <= size.width() / kCell; ++column)
            if ((column + row) % 2 == 0)
                painter.fillRect(column * kCell, row * kCell, kCell, kCell, cell);
}

void Checkerboard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    draw(painter, size());
}

} // namespace palomir
