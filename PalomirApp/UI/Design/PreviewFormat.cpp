#include "UI/Design/PreviewFormat.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace palomir {

namespace {

// Converted pictures a view may still hold while the next is made.
constexpr std::uint32_t kPreviewFormatIdleBuffers = 2;

} // namespace

void PreviewFormat::Scaler::operator()(SwsContext* context) const
{
    sws_freeContext(context);
}

PreviewFormat::~PreviewFormat() = default;

std::unique_ptr<PreviewFormat> PreviewFormat::make(const PixelBufferHandle& picture)
{
    std::unique_ptr<PreviewFormat> format(new PreviewFormat(picture.width(), picture.height(), picture.pixelFormat()));
    if (format->pixelFormat_ == PALOMIR_PIXEL_FORMAT_BGRA)
        return format;
    if (format->pixelFormat_ != PALOMIR_PIXEL_FORMAT_2VUY)
        return nullptr;
    const int width = int(format->width_), height = int(format->height_);
    format->converter_.reset(sws_getContext(width, height, AV_PIX_FMT_UYVY422, width, height, AV_PIX_FMT_BGRA,
                                            SWS_POINT, nullptr, nullptr, nullptr));
    format->pool_.reset(
        palomirpb_pool_create(format->width_, format->height_, PALOMIR_PIXEL_FORMAT_BGRA, kPreviewFormatIdleBuffers));
    if (!format->converter_ || !format->pool_)
        return nullptr;
    return format;
}

bool PreviewFormat::matches(const PixelBufferHandle& picture) const
{
    return picture.width() == width_ && picture.height() == height_ && picture.pixelFormat() == pixelFormat_;
}

PixelBufferHandle PreviewFormat::displayable(const PixelBufferHandle& picture) const
{
    if (!converter_)
        return picture;
    auto converted = PixelBufferHandle::adopt(palomirpb_pool_copy_buffer(pool_.get()));
    if (!converted)
        return {};
    const std::uint8_t* source[4] = {picture.baseAddress(), nullptr, nullptr, nullptr};
    const int sourceStrides[4] = {int(picture.bytesPerRow()), 0, 0, 0};
    std::uint8_t* target[4] = {converted.baseAddress(), nullptr, nullptr, nullptr};
    const int targetStrides[4] = {int(converted.bytesPerRow()), 0, 0, 0};
    if (sws_scale(converter_.get(), source, sourceStrides, 0, int(height_), target, targetStrides) != int(height_))
        return {};
    return converted;
}

} // namespace palomir
