#include "UI/Design/PreviewView.h"

#include "PixelBuffer/PixelBuffer.h"
#include "UI/Design/Palette.h"
#include "UI/Design/Shapes.h"

#include <QPainter>

#include <algorithm>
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
    , conversion_(this, [this](PixelBufferRef picture) {
        if (!failed_)
            put(picture);
    })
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
    showPicture(picture);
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
    conversion_.flush();
    failed_ = false;
    image_ = QImage();
    source_ = {};
    requested_ = {};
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

void PreviewView::showPicture(const PixelBufferRef& picture)
{
    if (!format_ || !format_->matches(picture)) {
        // A format that cannot be made drops the picture; the stored one stays.
        auto format = PreviewFormat::make(picture);
        if (!format)
            return;
        format_ = std::move(format);
        ++formatsMade_;
        // A conversion of the old format still on its way must not cover the new picture.
        conversion_.flush();
        source_ = {};
    }
    if (!format_->needsConversion()) {
        put(picture);
        return;
    }
    if (picture.get() == source_.get())
        return; // pulled again before the source delivered a new picture
    source_ = picture;
    requested_ = {};
    convertSource();
}

void PreviewView::convertSource()
{
    if (!source_ || !isVisible())
        return;
    // The fitted picture in device pixels, never larger than the picture itself.
    const qreal ratio = devicePixelRatioF();
    const QSizeF fitted = QSizeF(source_->width(), source_->height()).scaled(QSizeF(size()) * ratio, Qt::KeepAspectRatio);
    const QSize drawn(std::clamp(int(std::lround(fitted.width())), 1, int(source_->width())),
                      std::clamp(int(std::lround(fitted.height())), 1, int(source_->height())));
    if (drawn == requested_)
        return;
    requested_ = drawn;
    ++conversionsRequested_;
    conversion_.convert(source_, std::uint32_t(drawn.width()), std::uint32_t(drawn.height()));
}

void PreviewView::put(const PixelBufferRef& displayable)
{
    image_ = wrap(displayable);
    ++framesShown_;
    update();
    emit presented();
}

void PreviewView::showEvent(QShowEvent*)
{
    convertSource(); // pictures that arrived while hidden were not converted
}

void PreviewView::resizeEvent(QResizeEvent*)
{
    convertSource();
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
    showPicture(picture);
}

void PreviewView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    const QPainterPath rounded = Shapes::roundedRect(bounds, kCornerRadius);
    painter.setClipPath(rounded);
    painter.fillRect(bounds, Qt::black);
    const qreal ratio = devicePixelRatioF();
    if (!image_.isNull()) {
        const QRectF fitted = previewViewFitted(image_.size(), bounds);
        if (QSizeF(image_.size()) == (fitted.size() * ratio).toSize().toSizeF()) {
            // Converted for this size: copied pixel for pixel from a whole device pixel, not resampled.
            const QPointF corner(std::round(fitted.x() * ratio) / ratio, std::round(fitted.y() * ratio) / ratio);
            painter.drawImage(QRectF(corner, QSizeF(image_.size()) / ratio), image_);
        } else {
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(fitted, image_);
        }
    }
    // The strip's top edge on a whole device pixel, so it stays sharp at any scale.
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
