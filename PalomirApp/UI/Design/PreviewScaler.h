#pragma once

#include "PixelBuffer/PixelBuffer.h"
#include "PixelBuffer/PixelBufferPool.h"
#include "PixelBuffer/PixelBufferRef.h"
#include "Writer/FFmpegHandles.h"

#include <cstdint>
#include <memory>

namespace palomir {

// Turns 4:2:2 capture pictures ('2vuy') or BGRA pictures of one size into BGRA pictures of the size
// a preview draws them at, in one pass: a 1080p picture shown in a tile is never converted at full
// size. The pictures made are opaque: a BGRA one has the colours it shows over a view's black.
// Made once per source format, source size and target size; used by one thread at a time.
class PreviewScaler {
public:
    // None for a source that is neither 4:2:2 nor BGRA, or sizes the converter refuses.
    static std::unique_ptr<PreviewScaler> make(const PixelBuffer& source, std::uint32_t width, std::uint32_t height);
    ~PreviewScaler();

    bool matches(const PixelBuffer& source, std::uint32_t width, std::uint32_t height) const;
    // The picture at the target size; none when the conversion fails.
    PixelBufferRef scaled(const PixelBuffer& source) const;

private:
    PreviewScaler(const PixelBuffer& source, ScalerPtr converter, std::shared_ptr<PixelBufferPool> pool);

    PixelBuffer::Format sourceFormat_;
    std::uint32_t sourceWidth_;
    std::uint32_t sourceHeight_;
    ScalerPtr converter_;
    std::shared_ptr<PixelBufferPool> pool_;
};

} // namespace palomir
