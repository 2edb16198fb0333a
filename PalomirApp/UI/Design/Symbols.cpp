#include "UI/Design/Symbols.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace palomir {

namespace {

// Figures are drawn on a 24 by 24 unit grid.
constexpr qreal kSymbolsGrid = 24;
constexpr qreal kSymbolsStroke = 2;

QPen strokePen(const QColor& color) { return QPen(color, kSymbolsStroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

void xMark(QPainter& p, const QColor& color)
{
    p.setPen(strokePen(color));
    p.drawLine(QPointF(6, 6), QPointF(18, 18));
    p.drawLine(QPointF(18, 6), QPointF(6, 18));
}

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
    p.setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(color);
    p.drawPath(triangle.subtracted(mark));
}

void videoSlash(QPainter& p, const QColor& color)
{
    p.setPen(strokePen(color));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(2.5, 7, 13, 10), 2, 2);
    QPainterPath lens;
    lens.moveTo(15.5, 10.5);
    lens.lineTo(21.5, 7.5);
    lens.lineTo(21.5, 16.5);
    lens.lineTo(15.5, 13.5);
    p.drawPath(lens);
    p.drawLine(QPointF(3, 3), QPointF(21, 21));
}

void checkmarkCircle(QPainter& p, const QColor& color)
{
    QPainterPath disc;
    disc.addEllipse(QPointF(12, 12), 10, 10);
    QPainterPath tick;
    tick.moveTo(7.5, 12.5);
    tick.lineTo(10.5, 15.5);
    tick.lineTo(16.5, 9);
    QPainterPathStroker stroker;
    stroker.setWidth(2.2);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(disc.subtracted(stroker.createStroke(tick)));
}

void squareGrid(QPainter& p, const QColor& color)
{
    p.setPen(strokePen(color));
    p.setBrush(Qt::NoBrush);
    for (const qreal x : { 3.5, 13.5 })
        for (const qreal y : { 3.5, 13.5 })
            p.drawRoundedRect(QRectF(x, y, 7, 7), 1.5, 1.5);
}

void recordCircle(QPainter& p, const QColor& color)
{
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
    p.drawLine(QPointF(15.2, 15.2), QPointF(21, 21));
    p.drawLine(QPointF(7, 10), QPointF(13, 10));
    if (plus)
        p.drawLine(QPointF(10, 7), QPointF(10, 13));
}

} // namespace

void Symbols::paint(QPainter& painter, Symbol symbol, const QRectF& rect, const QColor& color)
{
    const qreal side = std::min(rect.width(), rect.height());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(rect.center() - QPointF(side / 2, side / 2));
    painter.scale(side / kSymbolsGrid, side / kSymbolsGrid);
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
    }
    painter.restore();
}

} // namespace palomir
