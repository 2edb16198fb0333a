#include "UI/Design/FrameOutline.h"

#include "UI/Design/Shapes.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <cmath>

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
    drawn_.forget();
    findRegion();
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

void FrameOutline::resizeEvent(QResizeEvent*)
{
    findRegion();
}

void FrameOutline::findRegion()
{
    // Stroked along the sides and curved within the corner squares, on whole pixels or the next.
    const int edge = int(std::ceil(width_)) + 1;
    region_ = Shapes::outlineRegion(rect(), edge, int(std::ceil(std::max(width_, radius_))) + edge);
}

void FrameOutline::stroke(QPainter& painter) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color_, width_));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(Shapes::roundedRect(Shapes::strokeRect(rect(), width_), radius_ - width_ / 2));
}

void FrameOutline::paintEvent(QPaintEvent* event)
{
    if (!color_.isValid())
        return;
    // The pictures under the outline repaint it many times a second: copied, never stroked again.
    drawn_.paint(*this, event->region() & region_, [this](QPainter& painter) { stroke(painter); });
}

} // namespace palomir
