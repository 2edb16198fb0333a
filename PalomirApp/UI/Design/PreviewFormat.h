#pragma once

#include "PixelBuffer/PixelBuffer.h"
#include "PixelBuffer/PixelBufferRef.h"

#include <cstdint>
#include <memory>

namespace palomir {

// The size and pixel format of the pictures a preview shows: BGRA, painted as it is, or 4:2:2
// capture pictures ('2vuy'), converted off the main thread to the size they are drawn at.
class PreviewFormat {
public:
    // None for a format the view cannot show.
    static std::unique_ptr<PreviewFormat> make(const PixelBufferRef& picture);

    bool matches(const PixelBufferRef& picture) const;
    // Pictures of this format are converted before they are painted.
    bool needsConversion() const { return pixelFormat_ == PixelBuffer::Format::UYVY; }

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
};

} // namespace palomir
