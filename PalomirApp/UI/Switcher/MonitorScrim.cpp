/*
 * Paints a vertical black gradient through a kept drawing: paintEvent gives PaintCache the exposed
 * region and a callback, whose gradient runs from 0 to 1 over the filled box, whatever its height.
 */
#include "UI/Switcher/MonitorScrim.h"

#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>

namespace palomir {

MonitorScrim::MonitorScrim(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void MonitorScrim::paintEvent(QPaintEvent* event)
{
    drawn_.paint(*this, event->region(), [this](QPainter& painter) {
        QLinearGradient gradient(0, 0, 0, 1);
        gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
        gradient.setColorAt(0, QColor(0, 0, 0, kTopAlpha));
        gradient.setColorAt(1, QColor(0, 0, 0, kBottomAlpha));
        painter.fillRect(rect(), gradient);
    });
}

} // namespace palomir
