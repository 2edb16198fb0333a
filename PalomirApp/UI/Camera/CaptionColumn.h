#pragma once

#include "UI/Camera/FittedText.h"
#include "UI/Design/Symbol.h"

#include <QColor>

#include <optional>
#include <vector>

class QPainter;
class QRectF;

namespace palomir {

// A centred column of captions (and a symbol above them) drawn over a picture's placeholder: the
// notices and placeholders of the camera pictures.
struct CaptionColumn {
    struct Item {
        std::optional<Symbol> symbol; // else the text
        qreal symbolSize = 0;
        FittedText text;
        QColor colour;
    };

    std::vector<Item> items;
    qreal spacing = 0;

    void addSymbol(Symbol symbol, qreal size, const QColor& colour);
    void addText(FittedText text, const QColor& colour);

    qreal height() const;
    // Centred in the box, horizontally and vertically.
    void paint(QPainter& painter, const QRectF& box) const;

    // The colour at an opacity, for captions drawn fainter than their role.
    static QColor faded(QColor colour, qreal opacity);
};

} // namespace palomir
