#pragma once

#include "UI/Design/Symbol.h"

#include <QColor>
#include <QRectF>

class QPainter;

namespace palomir {

// Draws each Symbol as a small vector figure, centred in the largest square that fits the rect, and
// never smaller than the smallest text size (centred on the rect where that is larger than it); the
// filled circle, a status dot, is drawn at any size.
class Symbols {
public:
    static void paint(QPainter& painter, Symbol symbol, const QRectF& rect, const QColor& color);
};

} // namespace palomir
