/*
 * Runs the same drawing callback either straight onto the widget or, when disabled, into an image
 * that is then blended once.
 */
#include "UI/Design/DisabledLayer.h"

#include <QImage>
#include <QPainter>
#include <QWidget>

namespace palomir {

void DisabledLayer::paint(QWidget& widget, const std::function<void(QPainter&)>& draw)
{
    paint(widget, draw, opacity);
}

void DisabledLayer::paint(QWidget& widget, const std::function<void(QPainter&)>& draw, double layerOpacity)
{
    QPainter painter(&widget);
    if (widget.isEnabled()) {
        draw(painter);
        return;
    }
    const qreal ratio = widget.devicePixelRatioF();
    // Sized in device pixels to stay sharp: 100 by 40 at ratio 2 needs 200 by 80, while the
    // callback still draws in widget coordinates.
    QImage layer(widget.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    {
        // The inner scope ends this painter before the image is drawn from.
        QPainter layerPainter(&layer);
        draw(layerPainter);
    }
    painter.setOpacity(layerOpacity);
    painter.drawImage(QPointF(0, 0), layer);
}

} // namespace palomir
