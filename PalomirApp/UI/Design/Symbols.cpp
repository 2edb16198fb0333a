/*
 * Draws the symbols as vector figures, one small function per figure, with a few shared by a pair
 * of symbols. Symbols::paint maps a 24 by 24 grid onto the target rectangle and then picks the
 * function for the symbol, so the figures know nothing of the real size. The functions set the pen
 * and brush they need and leave them set; paint saves the painter before and restores it after.
 */
#include "UI/Design/Symbols.h"

#include "UI/Design/Font.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace palomir {

namespace {

// Figures are drawn on a 24 by 24 unit grid.
constexpr qreal kSymbolsGrid = 24;
// Measured in grid units and scaled with the figure: 2 pixels wide at a side of 24, 1 pixel at 12.
constexpr qreal kSymbolsStroke = 2;

// Round caps and joins reach half the pen's width, 1 unit, past the points given. A figure drawn
// with this pen must keep its points at least 1 unit inside the grid to stay within it.
QPen strokePen(const QColor& color) { return QPen(color, kSymbolsStroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

void xMark(QPainter& p, const QColor& color)
{
    p.setPen(strokePen(color));
    p.drawLine(QPointF(6, 6), QPointF(18, 18));
    p.drawLine(QPointF(18, 6), QPointF(6, 18));
}

// The exclamation mark is cut out of the triangle, so whatever lies behind the symbol shows
// through it.
void exclamationTriangle(QPainter& p, const QColor& color)
{
    QPainterPath triangle;
    triangle.moveTo(12, 2.5);
    triangle.lineTo(22.5, 20.5);
    triangle.lineTo(1.5, 20.5);
    triangle.closeSubpath();
    QPainterPath mark;
    mark.addRoundedRect(QRectF(10.9, 8, 2.2, 7.5), 1.1, 1.1);
    mark.addEllipse(QPointF(12, 17.6), 1.3, 1.3);
    // The pen rounds the corners, and it also runs along the edge of the cut-out, with half its
    // width inside. The 2.2 wide bar therefore shows as 2.2 - 1.5 = 0.7.
    p.setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(color);
    p.drawPath(triangle.subtracted(mark));
}

void videoSlash(QPainter& p, const QColor& color)
{
    p.setPen(strokePen(color));
    // drawPath fills even an open path with the current brush, so outline figures clear the brush
    // first.
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(2.5, 7, 13, 10), 2, 2);
    // The lens is left open on its left side, where the body's right edge at 2.5 + 13 = 15.5
    // closes it.
    QPainterPath lens;
    lens.moveTo(15.5, 10.5);
    lens.lineTo(21.5, 7.5);
    lens.lineTo(21.5, 16.5);
    lens.lineTo(15.5, 13.5);
    p.drawPath(lens);
    p.drawLine(QPointF(3, 3), QPointF(21, 21));
}

void tvSlash(QPainter& p, const QColor& color)
{
    p.setPen(strokePen(color));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(2.5, 4.5, 19, 13), 2, 2);
    // The screen's stroke ends at 17.5 + 1 = 18.5 and the stand's begins at 20.5 - 1 = 19.5, which
    // leaves 1 unit clear between them.
    p.drawLine(QPointF(8, 20.5), QPointF(16, 20.5));
    p.drawLine(QPointF(3, 3), QPointF(21, 21));
}

// A filled disc with `mark` cut out of it.
void discWithout(QPainter& p, const QColor& color, const QPainterPath& mark)
{
    QPainterPath disc;
    disc.addEllipse(QPointF(12, 12), 10, 10);
    // The mark is given as a centre line, and the stroker turns it into an outline 2.2 wide that
    // can be subtracted. A closed mark has its contour cut out this way, not its whole inside.
    QPainterPathStroker stroker;
    stroker.setWidth(2.2);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(disc.subtracted(stroker.createStroke(mark)));
}

void checkmarkCircle(QPainter& p, const QColor& color)
{
    QPainterPath tick;
    tick.moveTo(7.5, 12.5);
    tick.lineTo(10.5, 15.5);
    tick.lineTo(16.5, 9);
    discWithout(p, color, tick);
}

void squareGrid(QPainter& p, const QColor& color)
{
    p.setPen(strokePen(color));
    p.setBrush(Qt::NoBrush);
    // The squares span 3.5 to 10.5 and 13.5 to 20.5. Of the 3 units between them the strokes take
    // 1 from either side, so 1 stays clear.
    for (const qreal x : { 3.5, 13.5 })
        for (const qreal y : { 3.5, 13.5 })
            p.drawRoundedRect(QRectF(x, y, 7, 7), 1.5, 1.5);
}

void recordCircle(QPainter& p, const QColor& color)
{
    // The ring's stroke covers radii 9.1 to 10.9, which leaves 3.6 units clear around the inner
    // disc of radius 5.5.
    p.setPen(QPen(color, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(12, 12), 10, 10);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QPointF(12, 12), 5.5, 5.5);
}

void stopFill(QPainter& p, const QColor& color)
{
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(QRectF(4, 4, 16, 16), 2.5, 2.5);
}

void exclamationOctagon(QPainter& p, const QColor& color)
{
    QPainterPath octagon;
    // The two values cut the corners of a square from 2 to 22: 5.2 units come off each end of a
    // side, so the straight sides are 16.8 - 7.2 = 9.6 long.
    const qreal near = 7.2;
    const qreal far = 16.8;
    octagon.moveTo(near, 2);
    octagon.lineTo(far, 2);
    octagon.lineTo(22, near);
    octagon.lineTo(22, far);
    octagon.lineTo(far, 22);
    octagon.lineTo(near, 22);
    octagon.lineTo(2, far);
    octagon.lineTo(2, near);
    octagon.closeSubpath();
    QPainterPath mark;
    mark.addRoundedRect(QRectF(10.9, 6.5, 2.2, 8.5), 1.1, 1.1);
    mark.addEllipse(QPointF(12, 17.5), 1.3, 1.3);
    // Without a pen the cut-out keeps its full size, unlike the one in exclamationTriangle.
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(octagon.subtracted(mark));
}

void arrowDownCircle(QPainter& p, const QColor& color)
{
    p.setPen(strokePen(color));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(12, 12), 10, 10);
    p.drawLine(QPointF(12, 6.5), QPointF(12, 17));
    p.drawLine(QPointF(7.5, 12.5), QPointF(12, 17));
    p.drawLine(QPointF(16.5, 12.5), QPointF(12, 17));
}

void trash(QPainter& p, const QColor& color)
{
    p.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(3.5, 6), QPointF(20.5, 6));
    // Both the handle and the can are open paths, closed to the eye by the lid line at y = 6.
    // Moving the lid means moving their end points too.
    QPainterPath handle;
    handle.moveTo(9, 6);
    handle.lineTo(9, 3.5);
    handle.lineTo(15, 3.5);
    handle.lineTo(15, 6);
    p.drawPath(handle);
    QPainterPath can;
    can.moveTo(5.5, 6);
    can.lineTo(6.8, 20.5);
    can.lineTo(17.2, 20.5);
    can.lineTo(18.5, 6);
    p.drawPath(can);
    p.drawLine(QPointF(10, 10), QPointF(10.3, 17));
    p.drawLine(QPointF(14, 10), QPointF(13.7, 17));
}

void internaldrive(QPainter& p, const QColor& color)
{
    p.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(2.5, 6.5, 19, 11), 2.5, 2.5);
    p.drawLine(QPointF(2.5, 13), QPointF(21.5, 13));
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    // The dot sits in the lower band of the case, about midway between the divider at 13 and the
    // bottom edge at 17.5.
    p.drawEllipse(QPointF(18, 15.3), 1, 1);
}

// A pencil lying from the bottom-leading corner to the top-trailing one, its tip at the bottom.
void pencil(QPainter& p, const QColor& color)
{
    p.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    QPainterPath body;
    body.moveTo(3.5, 20.5);
    body.lineTo(4.8, 15.2);
    body.lineTo(16.2, 3.8);
    body.lineTo(20.2, 7.8);
    body.lineTo(8.8, 19.2);
    body.closeSubpath();
    p.drawPath(body);
    // The end points lie on the pencil's long sides, where x + y is 20 on one and 28 on the other:
    // 13.6 + 6.4 = 20 and 17.6 + 10.4 = 28. Keep those sums if the line moves, or it will stick
    // out or fall short.
    p.drawLine(QPointF(13.6, 6.4), QPointF(17.6, 10.4));
}

void minusCircle(QPainter& p, const QColor& color)
{
    QPainterPath bar;
    bar.moveTo(7, 12);
    bar.lineTo(17, 12);
    discWithout(p, color, bar);
}

void xMarkCircle(QPainter& p, const QColor& color)
{
    QPainterPath cross;
    cross.moveTo(8.5, 8.5);
    cross.lineTo(15.5, 15.5);
    // Starts a second subpath; a lineTo here would add a stroke joining the two bars.
    cross.moveTo(15.5, 8.5);
    cross.lineTo(8.5, 15.5);
    discWithout(p, color, cross);
}

void link(QPainter& p, const QColor& color)
{
    p.setPen(strokePen(color));
    p.setBrush(Qt::NoBrush);
    // The turned axes apply to the two rings only, and restore brings back the grid that paint has
    // set up.
    p.save();
    p.translate(12, 12);
    p.rotate(-45);
    // The corner radius is half the height of 7, which makes the ends fully round. Along the
    // turned axis the rings span -10 to 0.5 and -0.5 to 10, so they overlap by 1 unit at the
    // centre.
    p.drawRoundedRect(QRectF(-10, -3.5, 10.5, 7), 3.5, 3.5);
    p.drawRoundedRect(QRectF(-0.5, -3.5, 10.5, 7), 3.5, 3.5);
    p.restore();
}

// Two arrows along the diagonal, pointing out to the corners or in to the centre.
void diagonalArrows(QPainter& p, const QColor& color, bool outwards)
{
    p.setPen(strokePen(color));
    p.setBrush(Qt::NoBrush);
    // The sign mirrors one arrow through the centre to give the other. For sign 1 the outward
    // arrow runs from (14, 10) to (20, 4), and the inward one runs the other way.
    for (const qreal sign : { -1.0, 1.0 }) {
        const QPointF tip = outwards ? QPointF(12 + 8 * sign, 12 - 8 * sign) : QPointF(12 + 2 * sign, 12 - 2 * sign);
        const QPointF tail = outwards ? QPointF(12 + 2 * sign, 12 - 2 * sign) : QPointF(12 + 8 * sign, 12 - 8 * sign);
        p.drawLine(tail, tip);
        // Points the head's two legs back towards the tail. For the outward arrow at (20, 4) they
        // end at (15, 4) and (20, 9).
        const qreal away = outwards ? -sign : sign;
        p.drawLine(tip, tip + QPointF(away * 5, 0));
        p.drawLine(tip, tip + QPointF(0, -away * 5));
    }
}

void circlePath(QPainter& p, const QColor& color)
{
    p.setPen(strokePen(color));
    p.setBrush(Qt::NoBrush);
    const QRectF ring(4, 4, 16, 16);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock. The
    // arcs cover 20 to 160 and 200 to 340 degrees, which leaves gaps of 40 degrees at the left and
    // right.
    p.drawArc(ring, 20 * 16, 140 * 16);
    p.drawArc(ring, 200 * 16, 140 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    for (const qreal sign : { -1.0, 1.0 }) {
        QPainterPath head;
        // The heads sit on the arc ends at 160 and 340 degrees: on a radius of 8, the cosine of 20
        // degrees gives 7.5 and its sine 2.7. The left head points up and the right one down, so
        // both read as clockwise.
        const QPointF at(12 + sign * 7.5, 12 + sign * 2.7);
        head.moveTo(at + QPointF(-3.2 * sign, 0));
        head.lineTo(at + QPointF(3.2 * sign, 0));
        head.lineTo(at + QPointF(0, 3.6 * sign));
        head.closeSubpath();
        p.drawPath(head);
    }
}

void circleFill(QPainter& p, const QColor& color)
{
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QPointF(12, 12), 10, 10);
}

void headphones(QPainter& p, const QColor& color)
{
    p.setPen(strokePen(color));
    p.setBrush(Qt::NoBrush);
    // The band is the upper half of a circle and ends at y = 12, where the cups begin and cover
    // its ends. Its outer edge at 3.5 - 1 = 2.5 lines up with the left cup's.
    p.drawArc(QRectF(3.5, 3.5, 17, 17), 0, 180 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(QRectF(2.5, 12, 5, 9), 2, 2);
    p.drawRoundedRect(QRectF(16.5, 12, 5, 9), 2, 2);
}

void rectangleOnRectangleSlash(QPainter& p, const QColor& color)
{
    p.setPen(strokePen(color));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(3, 8, 13, 10), 2, 2);
    // Only the top and right edges of the rear rectangle are drawn, as the front one would hide
    // the rest.
    p.drawLine(QPointF(7.5, 5), QPointF(19, 5));
    p.drawLine(QPointF(19, 5), QPointF(19, 14));
    p.drawLine(QPointF(2.5, 2.5), QPointF(21.5, 21.5));
}

void antennaSlash(QPainter& p, const QColor& color)
{
    p.setPen(strokePen(color));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(12, 12), QPointF(12, 21));
    // The brush is off, but a pen 2 wide on a radius of 1.2 all but fills the dot and takes it out
    // to a radius of 2.2.
    p.drawEllipse(QPointF(12, 10), 1.2, 1.2);
    // The waves are quarter arcs centred on the dot at (12, 10), with radii 5 and 9: 135 to 225
    // degrees on the left, -45 to 45 on the right.
    p.drawArc(QRectF(7, 5, 10, 10), 135 * 16, 90 * 16);
    p.drawArc(QRectF(7, 5, 10, 10), -45 * 16, 90 * 16);
    p.drawArc(QRectF(3, 1, 18, 18), 135 * 16, 90 * 16);
    p.drawArc(QRectF(3, 1, 18, 18), -45 * 16, 90 * 16);
    p.drawLine(QPointF(3, 3), QPointF(21, 21));
}

void exclamationTriangleOutline(QPainter& p, const QColor& color)
{
    QPainterPath triangle;
    triangle.moveTo(12, 3);
    triangle.lineTo(22, 20.5);
    triangle.lineTo(2, 20.5);
    triangle.closeSubpath();
    p.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(triangle);
    // The triangle is empty here, so the mark is painted inside it in the same colour instead of
    // being cut out.
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(QRectF(11.1, 8.5, 1.8, 6.5), 0.9, 0.9);
    p.drawEllipse(QPointF(12, 17.3), 1.1, 1.1);
}

// The y axis runs downwards, so a tip with a smaller y than the arms points up. paint passes 8 and
// 15.5 for up, 16 and 8.5 for down.
void chevron(QPainter& p, const QColor& color, qreal tipY, qreal armsY)
{
    p.setPen(strokePen(color));
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    path.moveTo(5, armsY);
    path.lineTo(12, tipY);
    path.lineTo(19, armsY);
    p.drawPath(path);
}

// A lens with a sign in it and its handle down to the right; `plus` adds the upright stroke.
void magnifyingGlass(QPainter& p, const QColor& color, bool plus)
{
    p.setPen(strokePen(color));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(10, 10), 7, 7);
    // At 45 degrees the lens edge lies at 10 + 7 * 0.707 = 14.95, so the handle starts right on
    // it.
    p.drawLine(QPointF(15.2, 15.2), QPointF(21, 21));
    p.drawLine(QPointF(7, 10), QPointF(13, 10));
    if (plus)
        p.drawLine(QPointF(10, 7), QPointF(10, 13));
}

void pencilCircle(QPainter& p, const QColor& color)
{
    QPainterPath pencil;
    pencil.moveTo(8, 16);
    pencil.lineTo(8.6, 13.4);
    pencil.lineTo(14.6, 7.4);
    pencil.lineTo(16.6, 9.4);
    pencil.lineTo(10.6, 15.4);
    pencil.closeSubpath();
    // The path is closed, so only a band 2.2 wide along its contour is cut. The body is about 2.8
    // across, which leaves a sliver of disc about 0.6 wide along its middle.
    discWithout(p, color, pencil);
}

// A ring bow with a shaft and two bits down to the right.
void key(QPainter& p, const QColor& color)
{
    p.setPen(strokePen(color));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(8, 8), 4.5, 4.5);
    // The shaft leaves the bow at 8 + 4.5 * 0.707 = 11.18. It keeps x equal to y, so a bit that
    // starts at (17, 17) or (14.5, 14.5) is attached to it.
    p.drawLine(QPointF(11.2, 11.2), QPointF(20.5, 20.5));
    p.drawLine(QPointF(17, 17), QPointF(19.5, 14.5));
    p.drawLine(QPointF(14.5, 14.5), QPointF(16.5, 12.5));
}

void arrowLeft(QPainter& p, const QColor& color)
{
    p.setPen(strokePen(color));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(4, 12), QPointF(20, 12));
    QPainterPath head;
    head.moveTo(10.5, 5.5);
    head.lineTo(4, 12);
    head.lineTo(10.5, 18.5);
    p.drawPath(head);
}

void photo(QPainter& p, const QColor& color)
{
    p.setPen(strokePen(color));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(2.5, 4.5, 19, 15), 2.5, 2.5);
    QPainterPath hills;
    // The outline of the hills stays open and ends inside the frame, so no base line is drawn.
    hills.moveTo(3.5, 17.5);
    hills.lineTo(9, 11.5);
    hills.lineTo(13, 15.5);
    hills.lineTo(15.5, 13);
    hills.lineTo(20.5, 18);
    p.drawPath(hills);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QPointF(16, 9), 1.8, 1.8);
}

void rectangleConnectedToLineBelow(QPainter& p, const QColor& color)
{
    p.setPen(strokePen(color));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(5, 3, 14, 9), 2, 2);
    // The stem starts on the box's bottom edge at 3 + 9 = 12. Its round end reaches y = 20, within
    // the base line's stroke of 18.5 to 20.5.
    p.drawLine(QPointF(12, 12), QPointF(12, 19));
    p.drawLine(QPointF(3, 19.5), QPointF(21, 19.5));
}

void antennaRadiowaves(QPainter& p, const QColor& color)
{
    p.setPen(strokePen(color));
    p.setBrush(Qt::NoBrush);
    for (const qreal radius : { 5.0, 9.0 }) {
        // The waves use the same angles and radii as in antennaSlash, but are centred on the grid.
        // The outer one reaches 9 + 1 = 10 units from the centre.
        const QRectF ring(12 - radius, 12 - radius, 2 * radius, 2 * radius);
        p.drawArc(ring, 135 * 16, 90 * 16);
        p.drawArc(ring, -45 * 16, 90 * 16);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QPointF(12, 12), 2.2, 2.2);
}

void questionmarkSquareDashed(QPainter& p, const QColor& color)
{
    QPen dashed = strokePen(color);
    dashed.setWidthF(1.6);
    // Dash lengths count in pen widths: 2 * 1.6 = 3.2 units on and 3.2 off. The round caps add 0.8
    // to either end of a dash, so dashes show as 4.8 and gaps as 1.6.
    dashed.setDashPattern({ 2, 2 });
    p.setPen(dashed);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(3, 3, 18, 18), 3, 3);
    // Back to a solid pen of full width, or the hook would be dashed as well.
    p.setPen(strokePen(color));
    QPainterPath hook;
    hook.moveTo(9.3, 9.5);
    // The first curve arches from the left end over to the right; the second brings the hook back
    // to the centre at y = 13.8, above the dot.
    hook.cubicTo(9.3, 6.5, 14.7, 6.5, 14.7, 9.5);
    hook.cubicTo(14.7, 11.5, 12, 11.8, 12, 13.8);
    p.drawPath(hook);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QPointF(12, 17), 1.2, 1.2);
}

// A filled pad with two grips, a cross on the left and two buttons on the right cut out.
void gamecontroller(QPainter& p, const QColor& color)
{
    QPainterPath pad;
    pad.addRoundedRect(QRectF(3, 7, 18, 9), 4.5, 4.5);
    pad.addEllipse(QPointF(6.5, 16.5), 3, 3.5);
    pad.addEllipse(QPointF(17.5, 16.5), 3, 3.5);
    // The grips overlap the body. With the default odd-even rule the overlaps would turn into
    // holes; the winding rule keeps them filled, and simplified() then merges the three shapes
    // into one outline before the marks are cut.
    pad.setFillRule(Qt::WindingFill);
    QPainterPath marks;
    marks.addRect(QRectF(5.5, 10.9, 4, 1.2));
    marks.addRect(QRectF(6.9, 9.5, 1.2, 4));
    marks.addEllipse(QPointF(15.5, 10.5), 1, 1);
    marks.addEllipse(QPointF(17.8, 12.8), 1, 1);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(pad.simplified().subtracted(marks));
}

// A film frame with perforated edges, and the frames stacked behind it.
void filmStack(QPainter& p, const QColor& color)
{
    p.setPen(strokePen(color));
    p.setBrush(Qt::NoBrush);
    // The lines behind widen towards the front frame, from 12 to 15 to 19 units, which gives the
    // look of a stack.
    p.drawLine(QPointF(6, 3.5), QPointF(18, 3.5));
    p.drawLine(QPointF(4.5, 6.5), QPointF(19.5, 6.5));
    p.drawRoundedRect(QRectF(2.5, 9.5, 19, 12), 2, 2);
    p.drawLine(QPointF(7, 9.5), QPointF(7, 21.5));
    p.drawLine(QPointF(17, 9.5), QPointF(17, 21.5));
    // Halfway down the frame, (9.5 + 21.5) / 2 = 15.5, so either edge strip has two equal holes.
    p.drawLine(QPointF(2.5, 15.5), QPointF(7, 15.5));
    p.drawLine(QPointF(17, 15.5), QPointF(21.5, 15.5));
}

// The photo with a plus badge at its top-trailing corner.
void photoBadgePlus(QPainter& p, const QColor& color)
{
    p.setPen(strokePen(color));
    p.setBrush(Qt::NoBrush);
    QPainterPath frame;
    frame.addRoundedRect(QRectF(2, 7, 17, 14), 2.5, 2.5);
    QPainterPath badge;
    badge.addEllipse(QPointF(18.5, 6.5), 5.5, 5.5);
    // The badge circle is not drawn itself, but the frame's outline follows the cut and shows part
    // of its curve. The plus shares the centre (18.5, 6.5) and reaches 3 + 1 = 4 units out, while
    // the curve's stroke begins at 4.5.
    p.drawPath(frame.subtracted(badge));
    QPainterPath hills;
    hills.moveTo(3, 19);
    hills.lineTo(8, 13.5);
    hills.lineTo(11.5, 17);
    hills.lineTo(13.5, 15);
    hills.lineTo(18, 19.5);
    p.drawPath(hills);
    p.drawLine(QPointF(18.5, 3.5), QPointF(18.5, 9.5));
    p.drawLine(QPointF(15.5, 6.5), QPointF(21.5, 6.5));
}

} // namespace

// Fits the figure into the largest centred square of the rectangle.
void Symbols::paint(QPainter& painter, Symbol symbol, const QRectF& rect, const QColor& color)
{
    // Never below the smallest text size, so a symbol reads beside its words; a dot is only a dot.
    const qreal fitted = std::min(rect.width(), rect.height());
    // When the smallest size wins, the figure is larger than the rectangle and spills over evenly
    // on either side, since it is placed from the centre.
    const qreal side = symbol == Symbol::CircleFill ? fitted : std::max<qreal>(fitted, Font::kSmallestSize);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The move comes first because it is in the caller's units; after the scaling it would be
    // multiplied too. For a 40 by 20 rectangle at the origin and a side of 20, the grid starts at
    // (10, 0) and one unit is 20 / 24 = 0.83.
    painter.translate(rect.center() - QPointF(side / 2, side / 2));
    painter.scale(side / kSymbolsGrid, side / kSymbolsGrid);
    // There is no default branch, so a compiler that checks enum switches can point out a symbol
    // without a drawing. At run time such a value would draw nothing.
    switch (symbol) {
    case Symbol::XMark:
        xMark(painter, color);
        break;
    case Symbol::ExclamationmarkTriangleFill:
        exclamationTriangle(painter, color);
        break;
    case Symbol::VideoSlash:
        videoSlash(painter, color);
        break;
    case Symbol::CheckmarkCircleFill:
        checkmarkCircle(painter, color);
        break;
    case Symbol::SquareGrid2x2:
        squareGrid(painter, color);
        break;
    case Symbol::RecordCircle:
        recordCircle(painter, color);
        break;
    case Symbol::StopFill:
        stopFill(painter, color);
        break;
    case Symbol::ExclamationmarkOctagonFill:
        exclamationOctagon(painter, color);
        break;
    case Symbol::ArrowDownCircle:
        arrowDownCircle(painter, color);
        break;
    case Symbol::Trash:
        trash(painter, color);
        break;
    case Symbol::Internaldrive:
        internaldrive(painter, color);
        break;
    case Symbol::Pencil:
        pencil(painter, color);
        break;
    case Symbol::MinusCircleFill:
        minusCircle(painter, color);
        break;
    case Symbol::XmarkCircleFill:
        xMarkCircle(painter, color);
        break;
    case Symbol::Link:
        link(painter, color);
        break;
    case Symbol::ArrowDownRightAndArrowUpLeft:
        diagonalArrows(painter, color, false);
        break;
    case Symbol::ArrowUpLeftAndArrowDownRight:
        diagonalArrows(painter, color, true);
        break;
    case Symbol::ArrowTriangle2Circlepath:
        circlePath(painter, color);
        break;
    case Symbol::CircleFill:
        circleFill(painter, color);
        break;
    case Symbol::Headphones:
        headphones(painter, color);
        break;
    case Symbol::RectangleOnRectangleSlash:
        rectangleOnRectangleSlash(painter, color);
        break;
    case Symbol::ExclamationmarkTriangle:
        exclamationTriangleOutline(painter, color);
        break;
    case Symbol::ChevronUp:
        chevron(painter, color, 8, 15.5);
        break;
    case Symbol::ChevronDown:
        chevron(painter, color, 16, 8.5);
        break;
    case Symbol::MinusMagnifyingglass:
        magnifyingGlass(painter, color, false);
        break;
    case Symbol::PlusMagnifyingglass:
        magnifyingGlass(painter, color, true);
        break;
    case Symbol::PencilCircleFill:
        pencilCircle(painter, color);
        break;
    case Symbol::Key:
        key(painter, color);
        break;
    case Symbol::AntennaRadiowavesLeftAndRightSlash:
        antennaSlash(painter, color);
        break;
    case Symbol::TvSlash:
        tvSlash(painter, color);
        break;
    case Symbol::ArrowLeft:
        arrowLeft(painter, color);
        break;
    case Symbol::Photo:
        photo(painter, color);
        break;
    case Symbol::RectangleConnectedToLineBelow:
        rectangleConnectedToLineBelow(painter, color);
        break;
    case Symbol::AntennaRadiowavesLeftAndRight:
        antennaRadiowaves(painter, color);
        break;
    case Symbol::QuestionmarkSquareDashed:
        questionmarkSquareDashed(painter, color);
        break;
    case Symbol::GamecontrollerFill:
        gamecontroller(painter, color);
        break;
    case Symbol::FilmStack:
        filmStack(painter, color);
        break;
    case Symbol::PhotoBadgePlus:
        photoBadgePlus(painter, color);
        break;
    }
    // Undoes the grid, the render hint and whatever pen and brush the figure left, so the caller
    // can go on painting with its own settings.
    painter.restore();
}

} // namespace palomir
