#pragma once

#include <QColor>
#include <QImage>

class QWidget;

namespace palomir::test {

// What a widget shows, as an image of one pixel per logical pixel.
QImage grabbed(QWidget& widget);
// Largest difference of one colour component.
int colourDistance(const QColor& a, const QColor& b);
// Whether some pixel of the image lies within `tolerance` of the colour.
bool containsColour(const QImage& image, const QColor& colour, int tolerance);
// `top` at `opacity` over `bottom`.
QColor blended(const QColor& top, const QColor& bottom, qreal opacity);

} // namespace palomir::test
