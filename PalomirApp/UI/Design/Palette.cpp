/*
 * Builds the palette's two gradients in the coordinates of the rect passed in, so a brush fits the
 * area it was made for.
 */
#include "UI/Design/Palette.h"

namespace palomir::Palette {

namespace {
constexpr qreal kWindowGlowRadius = 900;
}

QLinearGradient accentGradient(const QRectF& rect)
{
    QLinearGradient gradient(rect.topLeft(), rect.bottomRight());
    gradient.setColorAt(0, QColor::fromRgb(Rgb::accentGradientStart));
    gradient.setColorAt(1, accentSecondary());
    return gradient;
}

QRadialGradient windowBackground(const QRectF& rect)
{
    // A rect of 1000 by 800 at the origin puts the centre at (500, -80), above the visible area.
    const QPointF centre(rect.left() + 0.5 * rect.width(), rect.top() - 0.1 * rect.height());
    QRadialGradient gradient(centre, kWindowGlowRadius);
    gradient.setColorAt(0, QColor::fromRgb(Rgb::windowGlow));
    gradient.setColorAt(1, background());
    return gradient;
}

} // namespace palomir::Palette
