#pragma once

#include "UI/Design/PaintCache.h"
#include "UI/Design/Palette.h"

#include <QWidget>

class QPainter;

namespace palomir {

// A small upper-cased badge in the heavy system face on a rounded fill. text() keeps the string
// as passed. The widget draws itself once per size and copies that from then on: over a live
// picture it is repainted with every picture, where laying out its text each time cost more than
// the rest of it.
class PalomirTag : public QWidget {
    Q_OBJECT
public:
    PalomirTag(const QString& text, const QColor& fill = Palette::accentDim(), const QColor& textColor = Palette::accent(),
        QWidget* parent = nullptr);

    const QString& text() const { return text_; }

    // The same look painted into another widget, for views that draw their tags themselves.
    static QSize sizeFor(const QString& text);
    static void paint(QPainter& painter, const QRect& rect, const QString& text, const QColor& fill,
        const QColor& textColor);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QColor fill_;
    QColor textColor_;
    PaintCache drawn_;
};

} // namespace palomir
