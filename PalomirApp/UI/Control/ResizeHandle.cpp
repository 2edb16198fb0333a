/*
 * Turns left-button drags into steps of horizontal movement and paints the divider line. A press
 * records the position on the screen, each move emits the distance since the last one, and the
 * release ends the drag. The dragging and hovering flags pick the line's look and schedule a
 * repaint only when they change.
 */
#include "UI/Control/ResizeHandle.h"

#include "UI/Design/Palette.h"

#include <QMouseEvent>
#include <QPainter>

namespace palomir {

ResizeHandle::ResizeHandle(QWidget* parent) : QWidget(parent)
{
    setFixedWidth(kWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    setCursor(Qt::SplitHCursor);
    setToolTip(tr("Drag to resize the camera rail"));
    setAttribute(Qt::WA_Hover);
}

void ResizeHandle::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    pressX_ = event->globalPosition().x();
    lastTranslation_ = 0;
    event->accept();
}

void ResizeHandle::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return QWidget::mouseMoveEvent(event);
    // Dragging starts with the first move rather than the press, so a click without movement never
    // thickens the line.
    setDragging(true);
    const double translation = event->globalPosition().x() - pressX_;
    // After a press at 500, moves to 507 and 510 emit 7 and then 3, so the steps add up to the
    // whole distance dragged.
    const double movement = translation - lastTranslation_;
    lastTranslation_ = translation;
    event->accept();
    emit dragged(movement);
}

void ResizeHandle::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    setDragging(false);
    lastTranslation_ = 0;
    event->accept();
}

void ResizeHandle::enterEvent(QEnterEvent* event)
{
    setHovering(true);
    QWidget::enterEvent(event);
}

void ResizeHandle::leaveEvent(QEvent* event)
{
    setHovering(false);
    QWidget::leaveEvent(event);
}

void ResizeHandle::setDragging(bool dragging)
{
    if (dragging_ == dragging)
        return;
    dragging_ = dragging;
    update();
}

void ResizeHandle::setHovering(bool hovering)
{
    if (hovering_ == hovering)
        return;
    hovering_ = hovering;
    update();
}

void ResizeHandle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const qreal lineWidth = dragging_ ? 2 : 1;
    const QColor colour = dragging_ || hovering_ ? Palette::accent() : Palette::line();
    // In the 16-wide handle the line starts at 7.5, or at 7 when it is 2 wide, so it thickens
    // evenly to both sides.
    painter.fillRect(QRectF((width() - lineWidth) / 2, 0, lineWidth, height()), colour);
}

} // namespace palomir
