#pragma once

#include <QColor>
#include <QFont>
#include <QStringList>

class QPainter;
class QRectF;

namespace palomir {

// A caption laid out to a width: the font steps down towards a floor (70 % of its size for the
// texts allowed to shrink, never below the smallest text size) until the words fit the lines
// allowed, and only then is the text elided.
// One function serves every caption over a picture, so they all give way alike.
struct FittedText {
    static constexpr qreal kShrinkFloor = 0.7;
    static constexpr qreal kNoShrink = 1.0;
    // Lines allowed: kAnyLines wraps onto as many as the words need.
    static constexpr int kAnyLines = 0;

    QFont font;
    QStringList lines;

    static FittedText fit(const QString& text, const QFont& font, qreal width, int maxLines,
                          qreal floor = kShrinkFloor);

    qreal height() const;
    qreal width() const;
    // Each line centred in the box, the block centred vertically.
    void paintCentred(QPainter& painter, const QRectF& box, const QColor& colour) const;
};

} // namespace palomir
