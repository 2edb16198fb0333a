#pragma once

#include "NDI/NDIRuntime.h"
#include "PixelBuffer/PixelBufferRef.h"

#include <cstdint>
#include <memory>

namespace palomir {

class PixelBufferPool;

// Copies one received NDI picture into a BGRA buffer from a pool kept for its size. The sender
// chooses the size, the row stride and the pixel format: a picture that is not BGRA or BGRX, has a
// side above the limit (rather than allocated), or rows shorter than its width, is refused.
class NDIVideoCopy {
public:
    static constexpr std::int32_t kMaxSide = 8192;
    static constexpr std::uint32_t kPoolIdleBuffers = 3;

    // `maxSide` below kMaxSide lowers the limit (a fuzzer keeps its runs short with it).
    explicit NDIVideoCopy(std::int32_t maxSide = kMaxSide);

    // The picture, or none when it is refused or no buffer can be had. The frame's data holds
    // `height` rows `lineStride` bytes apart.
    PixelBufferRef copy(const ndi::VideoFrame& frame);

private:
    const std::int32_t maxSide_;
    std::shared_ptr<PixelBufferPool> pool_;
    std::int32_t poolWidth_ = 0;
    std::int32_t poolHeight_ = 0;
};

} // namespace palomir
