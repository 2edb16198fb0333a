#include "UI/Design/PreviewBody.h"

#include "UI/Design/OutlineSides.h"

#include <QPaintEvent>
#include <QPainter>
#include <QRegion>

#include <utility>

namespace palomir {

PreviewBody::PreviewBody(QWidget* view, Paint paint) : QWidget(view), paint_(std::move(paint))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PreviewBody::follow(int corner)
{
    setGeometry(parentWidget()->rect());
    setMask(bodyRegion(corner));
}

QRegion PreviewBody::bodyRegion(int corner) const
{
    return QRegion(rect()).subtracted(OutlineSides::corners(rect(), corner));
}

void PreviewBody::paintEvent(QPaintEvent* event)
{
    // Under a clip of many rectangles (a rounded mask above the view) Qt blends a tall area in
    // slices on its thread pool and waits for them: waking threads for every picture cost the main
    // thread more than the blending. Each tall rectangle is painted under a clip of its own, which
    // Qt copies straight; what is left (the rows along rounded corners) together.
    QPainter painter(this);
    QRegion rest = event->region();
    for (const QRect& part : event->region()) {
        if (part.height() < kTallRows)
            continue;
        painter.setClipRect(part);
        paint_(painter, QRegion(part));
        rest -= part;
    }
    if (rest.isEmpty())
        return;
    painter.setClipRegion(rest);
    paint_(painter, rest);
}

} // namespace palomir
