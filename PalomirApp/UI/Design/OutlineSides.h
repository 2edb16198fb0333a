#pragma once

#include <QRect>
#include <QRegion>

class QColor;
class QPainter;

namespace palomir {

// The straight sides of a rounded outline stroked along the inside of `bounds` (as
// Shapes::strokeRect and Shapes::roundedRect place it), between the squares of `corner` at its
// corners, where it curves. On whole device pixels a plain fill paints the sides just as the
// antialiased stroke does, so an outline over live pictures fills them and copies only its corner
// squares from the stroke kept as a picture, where it copied the stroke along every side.
class OutlineSides {
public:
    OutlineSides() = default;
    OutlineSides(const QRectF& bounds, qreal width, int corner);

    // A fill paints what the stroke does on a device of `ratio` device pixels a point: the sides
    // lie on whole pixels.
    bool fills(qreal ratio) const;
    // The four sides between the corner squares.
    const QRegion& sides() const { return sides_; }
    // Fills the sides within `region` in `colour`.
    void fill(QPainter& painter, const QRegion& region, const QColor& colour) const;

    // The squares of `corner` at the corners of `bounds`.
    static QRegion corners(const QRect& bounds, int corner);

private:
    QRegion sides_; // empty where the bounds or the width are not whole points
};

} // namespace palomir
