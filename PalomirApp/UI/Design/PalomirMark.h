#pragma once

#include <QColor>
#include <QPointF>
#include <QSizeF>
#include <QWidget>

namespace palomir {

// The product mark: curved strokes around a centre dot on a 40 by 40 unit grid, in one colour,
// exactly `size` square and sharp at any size.
class PalomirMark : public QWidget {
    Q_OBJECT
public:
    PalomirMark(int size, const QColor& tint, QWidget* parent = nullptr);

    // The grid placed on a drawing surface: scaled by its smaller side, centred.
    struct Geometry {
        qreal unit;
        QPointF origin;
        qreal strokeWidth;
        qreal dotDiameter;
    };
    static Geometry geometry(const QSizeF& surface);
    static void paint(QPainter& painter, const QSizeF& surface, const QColor& tint);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor tint_;
};

} // namespace palomir
