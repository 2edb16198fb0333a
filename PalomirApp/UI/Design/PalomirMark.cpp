/*
 * Draws two open rings and a dot in fixed grid units and lets the painter's transform fit them to
 * the surface. geometry() gives that scale and offset; the widget and outside callers share the
 * static paint().
 */
#include "UI/Design/PalomirMark.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace palomir {

namespace {

constexpr qreal kMarkGrid = 40;
constexpr qreal kMarkStroke = 3.5;
constexpr qreal kMarkDot = 9;
constexpr QPointF kCentre(20, 20);

// Two open rings around the dot, their gaps on opposite sides: (radius, start angle, sweep).
struct Arc {
    qreal radius;
    qreal start;
    qreal sweep;
};
// Degrees run anticlockwise from the right. The outer ring goes from 35 to 325, leaving 70 open on
// the right; the inner one goes from 215 round to 105, leaving 110 open around 160.
constexpr Arc kArcs[] = { { 15.5, 35, 290 }, { 9.5, 215, 250 } };

} // namespace

PalomirMark::PalomirMark(int size, const QColor& tint, QWidget* parent)
    : QWidget(parent)
    , tint_(tint)
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TranslucentBackground);
}

PalomirMark::Geometry PalomirMark::geometry(const QSizeF& surface)
{
    // A surface of 80 by 40 gives unit 1 and origin (20, 0).
    const qreal side = std::min(surface.width(), surface.height());
    const qreal unit = side / kMarkGrid;
    const QPointF origin((surface.width() - side) / 2, (surface.height() - side) / 2);
    return { unit, origin, kMarkStroke * unit, kMarkDot * unit };
}

void PalomirMark::paint(QPainter& painter, const QSizeF& surface, const QColor& tint)
{
    const Geometry g = geometry(surface);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(g.origin);
    painter.scale(g.unit, g.unit);
    // The pen is in grid units because the painter is already scaled; Geometry::strokeWidth here
    // would be scaled twice.
    painter.setPen(QPen(tint, kMarkStroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    for (const Arc& arc : kArcs) {
        QPainterPath path;
        const QRectF box(kCentre.x() - arc.radius, kCentre.y() - arc.radius, 2 * arc.radius, 2 * arc.radius);
        // Without this the path would start at (0, 0) and arcTo() would join that point to the
        // ring with a line.
        path.arcMoveTo(box, arc.start);
        path.arcTo(box, arc.start, arc.sweep);
        painter.drawPath(path);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint);
    painter.drawEllipse(kCentre, kMarkDot / 2, kMarkDot / 2);
    painter.restore();
}

void PalomirMark::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, size(), tint_);
}

} // namespace palomir
