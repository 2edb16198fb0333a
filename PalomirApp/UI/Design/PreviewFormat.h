#pragma once

#include "Engines/PixelBufferHandle.h"

#include <cstdint>
#include <memory>
#include <optional>

struct SwsContext;

namespace palomir {

// How a preview shows pictures of one size and pixel format: BGRA as it is; 4:2:2 capture pictures
// ('2vuy') through a converter into BGRA buffers of a pool, made once for the format.
class PreviewFormat {
public:
    // None for a format the view cannot show.
    static std::unique_ptr<PreviewFormat> make(const PixelBufferHandle& picture);
    ~PreviewFormat();

    bool matches(const PixelBufferHandle& picture) const;
    // The picture as BGRA: the same buffer, or a converted one; none when conversion fails.
    PixelBufferHandle displayable(const PixelBufferHandle& picture) const;

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    PalomirPixelFormat pixelFormat() const { return pixelFormat_; }

private:
    PreviewFormat(std::uint32_t width, std::uint32_t height, PalomirPixelFormat pixelFormat)
        : width_(width), height_(height), pixelFormat_(pixelFormat)
    {
    }

    struct Scaler {
        void operator()(SwsContext* context) const;
    };
    struct Pool {
        void operator()(PalomirPixelBufferPool* pool) const { palomirpb_pool_release(pool); }
    };

    std::uint32_t width_;
    std::uint32_t height_;
    PalomirPixelFormat pixelFormat_;
    std::unique_ptr<SwsContext, Scaler> converter_;
    std::unique_ptr<PalomirPixelBufferPool, Pool> pool_;
};

} // namespace palomir
