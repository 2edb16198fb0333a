#include "UI/Design/PreviewFormat.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace palomir {

namespace {

// Converted pictures a view may still hold while the next is made.
constexpr std::uint32_t kPreviewFormatIdleBuffers = 2;

} // namespace

PreviewFormat::~PreviewFormat() = default;

std::unique_ptr<PreviewFormat> PreviewFormat::make(const PixelBufferRef& picture)
{
    std::unique_ptr<PreviewFormat> format(new PreviewFormat(picture->width(), picture->height(), picture->format()));
    if (format->pixelFormat_ == PixelBuffer::Format::BGRA)
        return format;
    if (format->pixelFormat_ != PixelBuffer::Format::UYVY)
        return nullptr;
    const int width = int(format->width_), height = int(format->height_);
    format->converter_ = makeScaler(width, height, AV_PIX_FMT_UYVY422, width, height, AV_PIX_FMT_BGRA, SWS_POINT);
    format->pool_ =
        PixelBufferPool::make(format->width_, format->height_, PixelBuffer::Format::BGRA, kPreviewFormatIdleBuffers);
    if (!format->converter_ || !format->pool_)
        return nullptr;
    return format;
}

bool PreviewFormat::matches(const PixelBufferRef& picture) const
{
    return picture->width() == width_ && picture->height() == height_ && picture->format() == pixelFormat_;
}

PixelBufferRef PreviewFormat::displayable(const PixelBufferRef& picture) const
{
    if (!converter_)
        return picture;
    auto converted = pool_->buffer();
    if (!converted)
        return {};
    const std::uint8_t* source[4] = {picture->data(), nullptr, nullptr, nullptr};
    const int sourceStrides[4] = {int(picture->bytesPerRow()), 0, 0, 0};
    std::uint8_t* target[4] = {converted->data(), nullptr, nullptr, nullptr};
    const int targetStrides[4] = {int(converted->bytesPerRow()), 0, 0, 0};
    if (sws_scale(converter_.get(), source, sourceStrides, 0, int(height_), target, targetStrides) != int(height_))
        return {};
    return converted;
}

} // namespace palomir
