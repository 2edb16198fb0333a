/*
 * Overrides a few of Fusion's primitives and passes the rest on. drawPrimitive() turns the style
 * option's state flags into a check state and an enabled flag, then hands them to painter helpers
 * that work from a rectangle or centre point. pixelMetric() reports the same box size that the
 * drawing uses, so layouts reserve the room the box fills.
 */
#include "UI/Design/ControlStyle.h"

#include "UI/Design/Palette.h"
#include "UI/Design/Shapes.h"

#include <QComboBox>
#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOption>

#include <algorithm>

namespace palomir {

namespace {

constexpr int kCheckBoxSide = 16;
constexpr qreal kCheckBoxRadius = 4;
constexpr qreal kTickWidth = 2;
// The picker's arrow: a chevron this wide and tall.
constexpr qreal kChevronWidth = 8;
constexpr qreal kChevronHeight = 4.5;

// The tick and the dash of a partly ticked box, on a unit square.
QPainterPath mark(const QRectF& box, Qt::CheckState state)
{
    // Scales unit-square fractions to the box, so the mark keeps its proportions when the box
    // shrinks: in a box 16 wide, x = 0.28 lands 4.48 from its left edge.
    const auto at = [&box](qreal x, qreal y) {
        return QPointF(box.left() + x * box.width(), box.top() + y * box.height());
    };
    QPainterPath path;
    if (state == Qt::PartiallyChecked) {
        path.moveTo(at(0.28, 0.5));
        path.lineTo(at(0.72, 0.5));
    } else {
        path.moveTo(at(0.26, 0.52));
        path.lineTo(at(0.44, 0.7));
        path.lineTo(at(0.76, 0.32));
    }
    return path;
}

void drawCheckBox(QPainter& painter, const QRectF& box, Qt::CheckState state, bool enabled)
{
    // The painter belongs to whoever asked for the primitive and goes on being used, so the pen
    // and render hint set here must be undone.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const bool marked = state != Qt::Unchecked;
    const QPainterPath shape = Shapes::roundedRect(box, kCheckBoxRadius);
    if (marked) {
        painter.fillPath(shape, enabled ? Palette::accent() : Palette::elevated());
        painter.setPen(QPen(enabled ? Palette::onAccent() : Palette::muted(), kTickWidth, Qt::SolidLine, Qt::RoundCap,
                            Qt::RoundJoin));
        painter.drawPath(mark(box, state));
    } else {
        painter.fillPath(shape, Palette::inputSurface());
        painter.setPen(QPen(enabled ? Palette::lineStrong() : Palette::line(), 1));
        // The outline's radius is smaller than the fill's by half the pen's width, 3.5 against 4,
        // to suit a stroke whose centre line runs inside the box.
        painter.drawPath(Shapes::roundedRect(Shapes::strokeRect(box, 1), kCheckBoxRadius - 0.5));
    }
    painter.restore();
}

void drawChevron(QPainter& painter, const QPointF& centre, bool enabled)
{
    QPainterPath chevron;
    chevron.moveTo(centre + QPointF(-kChevronWidth / 2, -kChevronHeight / 2));
    chevron.lineTo(centre + QPointF(0, kChevronHeight / 2));
    chevron.lineTo(centre + QPointF(kChevronWidth / 2, -kChevronHeight / 2));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(enabled ? Palette::muted() : Palette::faint(), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(chevron);
    painter.restore();
}

} // namespace

// QProxyStyle takes ownership of the Fusion style created here.
ControlStyle::ControlStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void ControlStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                 const QWidget* widget) const
{
    // Check marks in item views take the same path, so they match standalone check boxes.
    if (element == PE_IndicatorCheckBox || element == PE_IndicatorItemViewItemCheck) {
        Qt::CheckState state = Qt::Unchecked;
        // On is tested first and wins over no-change; with neither flag set the box is drawn
        // empty.
        if (option->state & State_On)
            state = Qt::Checked;
        else if (option->state & State_NoChange)
            state = Qt::PartiallyChecked;
        const QRectF area = option->rect;
        // The box stays square and never outgrows its area: in an area of 20 by 12 the side is 12,
        // centred with 4 free on the left and right.
        const qreal side = std::min({area.width(), area.height(), qreal(kCheckBoxSide)});
        const QRectF box(area.center().x() - side / 2, area.center().y() - side / 2, side, side);
        drawCheckBox(*painter, box, state, option->state & State_Enabled);
        return;
    }
    // The sheet draws a picker's box and asks for its arrow alone: a chevron.
    if (element == PE_IndicatorArrowDown && qobject_cast<const QComboBox*>(widget)) {
        // The cast gives null for a missing widget or one that isn't a combo box, so down arrows
        // elsewhere are still drawn by Fusion.
        drawChevron(*painter, QRectF(option->rect).center(), option->state & State_Enabled);
        return;
    }
    // The ring of the keyboard focus is the design's own, drawn over the whole control.
    if (element == PE_FrameFocusRect)
        return;
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

int ControlStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    // Both metrics must agree with the side drawn above; a smaller value would shrink the box, a
    // larger one would leave it floating in spare room.
    if (metric == PM_IndicatorWidth || metric == PM_IndicatorHeight)
        return kCheckBoxSide;
    return QProxyStyle::pixelMetric(metric, option, widget);
}

} // namespace palomir
