#pragma once

#include <QWidget>

namespace palomir {

// The transparency checkerboard behind a keyed picture: 8-point cells, those with column + row
// even in white at 10 % over black at 55 %, the partial cells at the right and bottom edges too.
class Checkerboard : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCell = 8;
    static constexpr qreal kBackgroundOpacity = 0.55;
    static constexpr qreal kCellOpacity = 0.10;

    explicit Checkerboard(QWidget* parent = nullptr);

    // Draws the board over `size` (origin at the top left) with `painter`.
    static void draw(QPainter& painter, const QSize& size);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace palomir
