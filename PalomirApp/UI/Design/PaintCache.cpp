/*
 * Draws a widget's look into one transparent image and copies the asked-for parts of it on each
 * repaint. Both paint() forms go through picture(), which runs `draw` again when the size or ratio
 * no longer matches.
 */
#include "UI/Design/PaintCache.h"

#include <QPainter>
#include <QRegion>
#include <QWidget>

#include <cmath>

namespace palomir {

const QImage& PaintCache::picture(const QWidget& widget, const std::function<void(QPainter&)>& draw)
{
    const qreal ratio = widget.devicePixelRatioF();
    const QSize pixels = (QSizeF(widget.size()) * ratio).toSize();
    // Size and ratio are all that is compared: after a change of text or colour the owner has to
    // call forget().
    if (picture_.size() == pixels && picture_.devicePixelRatio() == ratio)
        return picture_;
    picture_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    // Set before the painter opens, so `draw` works in the widget's points.
    picture_.setDevicePixelRatio(ratio);
    picture_.fill(Qt::transparent);
    QPainter painter(&picture_);
    draw(painter);
    return picture_;
}

void PaintCache::paint(QWidget& widget, const QRegion& region, const std::function<void(QPainter&)>& draw)
{
    if (region.isEmpty())
        return;
    QPainter painter(&widget);
    paint(painter, widget, region, draw);
}

void PaintCache::paint(QPainter& painter, const QWidget& widget, const QRegion& region,
                       const std::function<void(QPainter&)>& draw)
{
    if (region.isEmpty())
        return;
    const QImage& drawn = picture(widget, draw);
    const qreal ratio = drawn.devicePixelRatio();
    // At a fractional ratio a part's edges can fall between pixels, so the picture is drawn whole
    // under a clip.
    if (ratio != std::round(ratio)) {
        painter.save();
        painter.setClipRegion(region, Qt::IntersectClip);
        painter.drawImage(QPointF(0, 0), drawn);
        painter.restore();
        return;
    }
    const int scale = int(ratio);
    // Target in points, source in pixels: at scale 2 a part at (10, 5) is read from (20, 10).
    for (const QRect& part : region)
        painter.drawImage(part.topLeft(), drawn, QRect(part.topLeft() * scale, part.size() * scale));
}

} // namespace palomir
