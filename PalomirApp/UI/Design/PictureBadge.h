#pragma once

#include "UI/Design/Symbol.h"

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>

class QPainter;

namespace palomir {

// A word about a picture, centred on it: a symbol and a short text in one colour on a dark rounded
// plate, so it reads over any picture, black or bright. "No signal" marks a picture that stopped,
// "Reconnecting…" one whose camera is being reconnected.
struct PictureBadge {
    static constexpr int kHorizontalPadding = 8;
    static constexpr int kVerticalPadding = 4;
    static constexpr int kSpacing = 5;
    static constexpr qreal kRadius = 6;
    static constexpr qreal kPlateOpacity = 0.85;

    Symbol symbol;
    QString text;
    QColor colour;
    QFont font;

    // `text` in the warning colour, in `font` (the caption's unless given).
    static PictureBadge warning(const QString& text);
    static PictureBadge warning(const QString& text, const QFont& font);
    static QString noSignalText();

    QSize size() const;
    // The badge's rect centred on `picture`.
    QRect centredOn(const QRect& picture) const;
    void paint(QPainter& painter, const QRect& rect) const;
};

} // namespace palomir
