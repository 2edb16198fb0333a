#pragma once

#include <QRectF>
#include <QSizeF>
#include <QString>

class QPainter;

namespace palomir {

// What a camera picture says of its state over its last picture: one line in the warning colour
// on a translucent plate in the bottom-right corner, so a picture that stopped never looks live.
struct CornerBadge {
    static constexpr qreal kPaddingX = 7;
    static constexpr qreal kPaddingY = 3;
    static constexpr qreal kRadius = 5;
    static constexpr qreal kInset = 6;
    static constexpr qreal kFillOpacity = 0.75;

    // The badge for `text` on a picture of `area`, in the picture's coordinates.
    static QRectF rect(const QSizeF& area, const QString& text);
    // Draws it, the text cut short with an ellipsis where the picture is too narrow.
    static void paint(QPainter& painter, const QSizeF& area, const QString& text);
};

} // namespace palomir
