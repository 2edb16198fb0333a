#pragma once

#include "PixelBuffer/PixelBuffer.h"
#include "PixelBuffer/PixelBufferRef.h"
#include "Writer/FFmpegHandles.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <QImage>
#include <QPainter>
#include <QWidget>

#include <cstdint>

namespace palomir::bench {

// The baseline the previews are measured beside: the way a preview showed capture pictures before,
// converting each whole 4:2:2 picture to BGRA on the main thread at every pull and letting the
// painter shrink it to the tile.
class MainThreadConversionView : public QWidget {
public:
    void present(const PixelBufferRef& picture)
    {
        if (!picture || picture->format() != PixelBuffer::Format::UYVY)
            return;
        const int width = int(picture->width()), height = int(picture->height());
        if (!converter_ || image_.size() != QSize(width, height)) {
            converter_ = makeScaler(width, height, AV_PIX_FMT_UYVY422, width, height, AV_PIX_FMT_BGRA, SWS_POINT);
            image_ = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
        }
        const std::uint8_t* source[4] = {picture->data(), nullptr, nullptr, nullptr};
        const int sourceStrides[4] = {int(picture->bytesPerRow()), 0, 0, 0};
        std::uint8_t* target[4] = {image_.bits(), nullptr, nullptr, nullptr};
        const int targetStrides[4] = {int(image_.bytesPerLine()), 0, 0, 0};
        sws_scale(converter_.get(), source, sourceStrides, 0, height, target, targetStrides);
        ++framesShown_;
        update();
    }

    // Pictures converted and put on show so far.
    std::uint64_t framesShown() const { return framesShown_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        if (image_.isNull())
            return;
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QSizeF size = QSizeF(image_.size()).scaled(QSizeF(this->size()), Qt::KeepAspectRatio);
        painter.drawImage(QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size), image_);
    }

private:
    ScalerPtr converter_;
    QImage image_;
    std::uint64_t framesShown_ = 0;
};

} // namespace palomir::bench
