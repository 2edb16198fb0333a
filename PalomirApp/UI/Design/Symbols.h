#pragma once

#include "UI/Design/Symbol.h"

#include <QColor>
#include <QRectF>

class QPainter;

namespace palomir {

// Draws each Symbol as a small vector figure, centred in the largest square that fits the rect.
class Symbols {
public:
    static void paint(QPainter& painter, Symbol symbol, const QRectF& rect, const QColor& color);
};

} // namespace palomir
