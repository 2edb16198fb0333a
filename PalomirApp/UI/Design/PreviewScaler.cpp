#include "UI/Design/PreviewScaler.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <utility>

namespace palomir {

namespace {

// Scaled pictures a view may still hold while the next is made.
constexpr std::uint32_t kPreviewScalerIdleBuffers = 2;
// Two taps, as a painter's smooth scaling samples: a quarter of the cost of bilinear taps widened to
// the shrink ratio (0.8 against 3 ms for 1080p into a 411-wide tile), which previews do not need.
constexpr int kPreviewScalerFlags = SWS_FAST_BILINEAR;

// A view shows a BGRA picture over black, where its premultiplied colours are what shows: with every
// alpha at full, the picture looks the same and is copied onto the screen, never blended.
void makeOpaque(PixelBuffer& picture)
{
    for (std::uint32_t y = 0; y < picture.height(); ++y) {
        std::uint8_t* row = picture.row(y);
        for (std::uint32_t x = 0; x < picture.width(); ++x)
            row[4 * x + 3] = 0xFF;
    }
}

} // namespace

PreviewScaler::PreviewScaler(const PixelBuffer& source, ScalerPtr converter, std::shared_ptr<PixelBufferPool> pool)
    : sourceFormat_(source.format())
    , sourceWidth_(source.width())
    , sourceHeight_(source.height())
    , converter_(std::move(converter))
    , pool_(std::move(pool))
{
}

PreviewScaler::~PreviewScaler() = default;

std::unique_ptr<PreviewScaler> PreviewScaler::make(const PixelBuffer& source, std::uint32_t width, std::uint32_t height)
{
    AVPixelFormat format = AV_PIX_FMT_NONE;
    if (source.format() == PixelBuffer::Format::UYVY)
        format = AV_PIX_FMT_UYVY422;
    else if (source.format() == PixelBuffer::Format::BGRA)
        format = AV_PIX_FMT_BGRA;
    else
        return nullptr;
    auto converter = makeScaler(int(source.width()), int(source.height()), format, int(width), int(height),
                                AV_PIX_FMT_BGRA, kPreviewScalerFlags);
    auto pool = PixelBufferPool::make(width, height, PixelBuffer::Format::BGRA, kPreviewScalerIdleBuffers);
    if (!converter || !pool)
        return nullptr;
    return std::unique_ptr<PreviewScaler>(new PreviewScaler(source, std::move(converter), std::move(pool)));
}

bool PreviewScaler::matches(const PixelBuffer& source, std::uint32_t width, std::uint32_t height) const
{
    return source.format() == sourceFormat_ && source.width() == sourceWidth_
        && source.height() == sourceHeight_ && pool_->width() == width && pool_->height() == height;
}

PixelBufferRef PreviewScaler::scaled(const PixelBuffer& source) const
{
    auto target = pool_->buffer();
    if (!target)
        return {};
    const std::uint8_t* sourcePlanes[4] = {source.data(), nullptr, nullptr, nullptr};
    const int sourceStrides[4] = {int(source.bytesPerRow()), 0, 0, 0};
    std::uint8_t* targetPlanes[4] = {target->data(), nullptr, nullptr, nullptr};
    const int targetStrides[4] = {int(target->bytesPerRow()), 0, 0, 0};
    const int rows = int(target->height());
    if (sws_scale(converter_.get(), sourcePlanes, sourceStrides, 0, int(sourceHeight_), targetPlanes, targetStrides)
        != rows)
        return {};
    if (sourceFormat_ == PixelBuffer::Format::BGRA)
        makeOpaque(*target);
    return target;
}

} // namespace palomir
