#pragma once

#include "PixelBuffer/PixelBufferPool.h"
#include "PixelBuffer/PixelBufferRef.h"
#include "Writer/FFmpegHandles.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace palomir {

// How a preview shows pictures of one size and pixel format: BGRA as it is; 4:2:2 capture pictures
// ('2vuy') through a converter into BGRA buffers of a pool, made once for the format.
class PreviewFormat {
public:
    // None for a format the view cannot show.
    static std::unique_ptr<PreviewFormat> make(const PixelBufferRef& picture);
    ~PreviewFormat();

    bool matches(const PixelBufferRef& picture) const;
    // The picture as BGRA: the same buffer, or a converted one; none when conversion fails.
    PixelBufferRef displayable(const PixelBufferRef& picture) const;

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    PixelBuffer::Format pixelFormat() const { return pixelFormat_; }

private:
    PreviewFormat(std::uint32_t width, std::uint32_t height, PixelBuffer::Format pixelFormat)
        : width_(width), height_(height), pixelFormat_(pixelFormat)
    {
    }


    std::uint32_t width_;
    std::uint32_t height_;
    PixelBuffer::Format pixelFormat_;
    ScalerPtr converter_;
    std::shared_ptr<PixelBufferPool> pool_;
};

} // namespace palomir
