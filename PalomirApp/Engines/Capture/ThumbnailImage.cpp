/*
 * Shrinks or enlarges a picture to its fitted size as planar YUV and compresses those planes to
 * JPEG, without an RGB step in between. Scaling fills planes_, which the encoder then reads, so
 * both must compute the same plane layout from the same size. The scaler and the plane buffer are
 * reused between calls, which is why one object cannot serve two threads at once.
 */
#include "Engines/Capture/ThumbnailImage.h"

#include "PixelBuffer/PixelBuffer.h"

#include <turbojpeg.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <array>
#include <cmath>

namespace palomir {

namespace {

// The three planes of a width × height 4:2:0 picture laid out one after another.
struct ThumbnailImagePlanes {
    std::array<int, 3> strides;
    std::array<std::size_t, 3> offsets;
    std::size_t bytes;

    ThumbnailImagePlanes(std::uint32_t width, std::uint32_t height)
    {
        // Chroma sides are halved rounding up, so an odd last column or row keeps its colour: 5 ×
        // 3 gives 3 × 2 chroma planes, offsets 0, 15 and 21, and 27 bytes.
        const int chromaWidth = int((width + 1) / 2);
        const std::size_t chromaHeight = (height + 1) / 2;
        strides = {int(width), chromaWidth, chromaWidth};
        offsets = {0, std::size_t(width) * height, std::size_t(width) * height + chromaHeight * chromaWidth};
        bytes = offsets[2] + chromaHeight * chromaWidth;
    }
};

} // namespace

void ThumbnailImage::Compressor::operator()(void* handle) const
{
    tjDestroy(handle);
}

ThumbnailImage::ThumbnailImage() : compressor_(tjInitCompress()) {}

ThumbnailImage::~ThumbnailImage() = default;

std::pair<std::uint32_t, std::uint32_t> ThumbnailImage::fittedSize(std::uint32_t width, std::uint32_t height)
{
    // The tighter side decides: 640 × 480 takes min(0.375, 0.5) and becomes 240 × 180.
    const double scale = std::min(double(kHeight) / height, double(kWidth) / width);
    auto side = [scale](std::uint32_t length) {
        // A very thin picture would round to no rows at all, so a side is at least 1: 4000 × 2
        // scales by 0.08, and 0.16 rounds to 0.
        return std::clamp<std::uint32_t>(std::uint32_t(std::lround(length * scale)), 1, std::max(kWidth, kHeight));
    };
    return {side(width), side(height)};
}

// Scales straight into the encoder's own 4:2:0 planes, so no full-size colour picture is made.
bool ThumbnailImage::scale(const PixelBuffer& picture, std::uint32_t width, std::uint32_t height)
{
    const auto source = picture.format() == PixelBuffer::Format::UYVY ? AV_PIX_FMT_UYVY422 : AV_PIX_FMT_BGRA;
    // Area averaging keeps a shrunk picture free of aliasing; bicubic enlarges smoothly.
    const int filter = width < picture.width() ? SWS_AREA : SWS_BICUBIC;
    // The call either returns the context it was given or frees it and makes another, so ownership
    // is released to it first; a pointer still held here would be freed twice.
    scaler_.reset(sws_getCachedContext(scaler_.release(), int(picture.width()), int(picture.height()), source,
                                       int(width), int(height), AV_PIX_FMT_YUVJ420P, filter, nullptr, nullptr,
                                       nullptr));
    if (!scaler_)
        return false;
    const ThumbnailImagePlanes layout(width, height);
    planes_.resize(layout.bytes);
    const std::uint8_t* sourcePlanes[4] = {picture.data(), nullptr, nullptr, nullptr};
    const int sourceStrides[4] = {int(picture.bytesPerRow()), 0, 0, 0};
    std::uint8_t* targetPlanes[4] = {planes_.data() + layout.offsets[0], planes_.data() + layout.offsets[1],
                                     planes_.data() + layout.offsets[2], nullptr};
    const int targetStrides[4] = {layout.strides[0], layout.strides[1], layout.strides[2], 0};
    // The result is the number of rows written; fewer than asked means planes_ is not a whole
    // picture.
    return sws_scale(scaler_.get(), sourcePlanes, sourceStrides, 0, int(picture.height()), targetPlanes, targetStrides)
        == int(height);
}

std::optional<std::vector<std::uint8_t>> ThumbnailImage::thumbnail(const PixelBuffer& picture)
{
    const auto [width, height] = fittedSize(picture.width(), picture.height());
    if (!compressor_ || !scale(picture, width, height))
        return std::nullopt;
    const ThumbnailImagePlanes layout(width, height);
    const unsigned char* planes[3] = {planes_.data() + layout.offsets[0], planes_.data() + layout.offsets[1],
                                      planes_.data() + layout.offsets[2]};
    // Starting from null makes TurboJPEG allocate the output itself, so tjFree has to release it.
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const int failed = tjCompressFromYUVPlanes(compressor_.get(), planes, int(width), layout.strides.data(),
                                               int(height), TJSAMP_420, &jpeg, &size, kQuality, 0);
    // Owned before the failure check, so a buffer left behind by a failed compression is freed as
    // well.
    std::unique_ptr<unsigned char, decltype(&tjFree)> owned(jpeg, tjFree);
    if (failed != 0 || !jpeg)
        return std::nullopt;
    return std::vector<std::uint8_t>(jpeg, jpeg + size);
}

} // namespace palomir
