#include "Engines/Capture/ThumbnailImage.h"

#include "PixelBuffer/PixelBuffer.h"

#include <turbojpeg.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>

namespace palomir {

void ThumbnailImage::Compressor::operator()(void* handle) const
{
    tjDestroy(handle);
}

ThumbnailImage::ThumbnailImage() : compressor_(tjInitCompress()) {}

ThumbnailImage::~ThumbnailImage() = default;

std::pair<std::uint32_t, std::uint32_t> ThumbnailImage::fittedSize(std::uint32_t width, std::uint32_t height)
{
    const double scale = std::min(double(kHeight) / height, double(kWidth) / width);
    auto side = [scale](std::uint32_t length) {
        return std::clamp<std::uint32_t>(std::uint32_t(std::lround(length * scale)), 1, std::max(kWidth, kHeight));
    };
    return {side(width), side(height)};
}

PixelBufferRef ThumbnailImage::fit(const PixelBuffer& picture)
{
    const auto [width, height] = fittedSize(picture.width(), picture.height());
    const auto source = picture.format() == PixelBuffer::Format::UYVY ? AV_PIX_FMT_UYVY422 : AV_PIX_FMT_BGRA;
    // Area averaging keeps a shrunk picture free of aliasing; bicubic enlarges smoothly.
    const int filter = width < picture.width() ? SWS_AREA : SWS_BICUBIC;
    std::unique_ptr<SwsContext, decltype(&sws_freeContext)> scaler(
        sws_getContext(int(picture.width()), int(picture.height()), source, int(width), int(height), AV_PIX_FMT_BGRA,
                       filter, nullptr, nullptr, nullptr),
        sws_freeContext);
    auto scaled = PixelBuffer::make(width, height, PixelBuffer::Format::BGRA);
    if (!scaler || !scaled)
        return nullptr;
    const std::uint8_t* sourcePlanes[1] = {picture.data()};
    const int sourceStrides[1] = {int(picture.bytesPerRow())};
    std::uint8_t* targetPlanes[1] = {scaled->data()};
    const int targetStrides[1] = {int(scaled->bytesPerRow())};
    if (sws_scale(scaler.get(), sourcePlanes, sourceStrides, 0, int(picture.height()), targetPlanes, targetStrides)
        != int(height))
        return nullptr;
    return scaled;
}

std::optional<std::vector<std::uint8_t>> ThumbnailImage::encode(const PixelBuffer& picture)
{
    if (!compressor_ || picture.format() != PixelBuffer::Format::BGRA)
        return std::nullopt;
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const int failed = tjCompress2(compressor_.get(), picture.data(), int(picture.width()), int(picture.bytesPerRow()),
                                   int(picture.height()), TJPF_BGRX, &jpeg, &size, TJSAMP_420, kQuality, 0);
    std::unique_ptr<unsigned char, decltype(&tjFree)> owned(jpeg, tjFree);
    if (failed != 0 || !jpeg)
        return std::nullopt;
    return std::vector<std::uint8_t>(jpeg, jpeg + size);
}

} // namespace palomir
