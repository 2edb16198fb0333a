#include "UI/Design/FrameOutline.h"

#include "UI/Design/Shapes.h"

#include <QEvent>
#include <QPainter>
#include <QRegion>

namespace palomir {

FrameOutline::FrameOutline(QWidget* framed, qreal radius) : QWidget(framed), radius_(radius)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    framed->installEventFilter(this);
    follow();
}

void FrameOutline::setStroke(const QColor& color, qreal width)
{
    if (color == color_ && width == width_)
        return;
    color_ = color;
    width_ = width;
    update();
}

bool FrameOutline::eventFilter(QObject* watched, QEvent* event)
{
    // A child added later would paint over the outline.
    if (watched == parent() && (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded))
        follow();
    return QWidget::eventFilter(watched, event);
}

void FrameOutline::follow()
{
    auto* framed = parentWidget();
    setGeometry(framed->rect());
    framed->setMask(QRegion(Shapes::roundedRect(framed->rect(), radius_).toFillPolygon().toPolygon()));
    raise();
}

void FrameOutline::paintEvent(QPaintEvent*)
{
    if (!color_.isValid())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color_, width_));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(Shapes::roundedRect(Shapes::strokeRect(rect(), width_), radius_ - width_ / 2));
}

} // namespace palomir
