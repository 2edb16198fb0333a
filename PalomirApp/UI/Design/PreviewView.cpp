#include "UI/Design/PreviewView.h"

#include "PixelBuffer/PixelBuffer.h"
#include "UI/Design/Palette.h"
#include "UI/Design/Shapes.h"

#include <QPainter>

#include <cmath>

namespace palomir {

namespace {

void previewViewReleaseBuffer(void* info)
{
    delete static_cast<PixelBufferRef*>(info);
}

} // namespace

QImage PreviewView::wrap(const PixelBufferRef& picture)
{
    auto* kept = new PixelBufferRef(picture);
    return QImage(picture->data(), int(picture->width()), int(picture->height()), qsizetype(picture->bytesPerRow()),
                  QImage::Format_ARGB32_Premultiplied, previewViewReleaseBuffer, kept);
}

namespace {

QRectF previewViewFitted(const QSizeF& picture, const QRectF& bounds)
{
    QSizeF size = picture.scaled(bounds.size(), Qt::KeepAspectRatio);
    return QRectF(bounds.center().x() - size.width() / 2, bounds.center().y() - size.height() / 2, size.width(),
                  size.height());
}

} // namespace

PreviewView::PreviewView(QWidget* parent)
    : QWidget(parent)
    , decoder_(this, [this](PixelBufferRef picture, bool failed) { decoded(std::move(picture), failed); })
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    updateBorder();
}

PreviewView::~PreviewView() = default;

void PreviewView::present(const PixelBufferRef& picture)
{
    if (!picture)
        return;
    recoverIfFailed();
    show(picture);
}

void PreviewView::enqueue(EncodedVideoSample sample)
{
    recoverIfFailed();
    // A full queue means the decoder has fallen hopelessly behind: fail, so the next sample starts afresh.
    if (!decoder_.decode(std::move(sample)))
        failed_ = true;
}

void PreviewView::clear()
{
    decoder_.flush();
    failed_ = false;
    image_ = QImage();
    format_.reset();
    update();
}

void PreviewView::updateBorder()
{
    if (!showsBorder_ && !isRecording_)
        borderWidth_ = 0;
    else
        borderWidth_ = isRecording_ ? 2 : 1;
    borderColour_ = isRecording_ ? Palette::live() : Palette::line();
    update();
}

void PreviewView::show(const PixelBufferRef& picture)
{
    if (!format_ || !format_->matches(picture)) {
        // A format that cannot be made drops the picture; the stored one stays.
        auto format = PreviewFormat::make(picture);
        if (!format)
            return;
        format_ = std::move(format);
        ++formatsMade_;
    }
    auto displayable = format_->displayable(picture);
    if (!displayable)
        return;
    image_ = wrap(displayable);
    ++framesShown_;
    update();
    emit presented();
}

void PreviewView::recoverIfFailed()
{
    if (!failed_)
        return;
    decoder_.flush();
    failed_ = false;
}

void PreviewView::decoded(PixelBufferRef picture, bool failed)
{
    if (failed) {
        // Like a failed display: nothing more is shown until the next present() or enqueue().
        failed_ = true;
        image_ = QImage();
        update();
        return;
    }
    if (failed_)
        return;
    show(picture);
}

void PreviewView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    const QPainterPath rounded = Shapes::roundedRect(bounds, kCornerRadius);
    painter.setClipPath(rounded);
    painter.fillRect(bounds, Qt::black);
    if (!image_.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(previewViewFitted(image_.size(), bounds), image_);
    }
    // The strip's top edge on a whole device pixel, so it stays sharp at any scale.
    const qreal ratio = devicePixelRatioF();
    const qreal strip = std::round(kStripHeight * ratio) / ratio;
    QColor shade(Qt::black);
    shade.setAlphaF(float(kStripOpacity));
    painter.fillRect(QRectF(bounds.left(), bounds.bottom() - strip, bounds.width(), strip), shade);
    if (borderWidth_ > 0) {
        const qreal width = std::round(borderWidth_ * ratio) / ratio;
        painter.setClipping(false);
        painter.setPen(QPen(borderColour_, width));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(Shapes::roundedRect(Shapes::strokeRect(bounds, width), kCornerRadius));
    }
}

} // namespace palomir
