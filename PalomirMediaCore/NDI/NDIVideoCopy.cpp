/*
 * Validates a received frame, then copies it row by row into a buffer from a pool that is replaced
 * when the picture size changes. The pool and its size are unguarded, so calls must not overlap.
 */
#include "NDI/NDIVideoCopy.h"

#include "PixelBuffer/PixelBuffer.h"
#include "PixelBuffer/PixelBufferPool.h"

#include <algorithm>
#include <cstring>

namespace palomir {

namespace {

constexpr std::size_t kBytesPerPixel = 4;

bool isBGRA(std::uint32_t fourCC)
{
    return fourCC == ndi::kFourCCBGRA || fourCC == ndi::kFourCCBGRX;
}

} // namespace

// The smaller value wins, so an argument of 10000 still gives 8192.
NDIVideoCopy::NDIVideoCopy(std::int32_t maxSide) : maxSide_(std::min(maxSide, kMaxSide)) {}

PixelBufferRef NDIVideoCopy::copy(const ndi::VideoFrame& frame)
{
    if (!frame.data || !isBGRA(frame.fourCC) || frame.width <= 0 || frame.height <= 0 || frame.width > maxSide_
        || frame.height > maxSide_)
        return nullptr;
    const std::size_t rowBytes = std::size_t(frame.width) * kBytesPerPixel;
    // The sign is tested before the cast, which would turn a negative stride into a huge one.
    if (frame.lineStride <= 0 || std::size_t(frame.lineStride) < rowBytes)
        return nullptr;
    if (!pool_ || poolWidth_ != frame.width || poolHeight_ != frame.height) {
        pool_ = PixelBufferPool::make(std::uint32_t(frame.width), std::uint32_t(frame.height),
                                      PixelBuffer::Format::BGRA, kPoolIdleBuffers);
        // After a failure the pool stays empty, so the next accepted frame tries again.
        poolWidth_ = pool_ ? frame.width : 0;
        poolHeight_ = pool_ ? frame.height : 0;
    }
    if (!pool_)
        return nullptr;
    PixelBufferRef buffer = pool_->buffer();
    if (!buffer)
        return nullptr;
    // Strides can differ: a 100-pixel row holds 400 bytes, while the buffer's aligned rows are 448
    // apart.
    for (std::int32_t y = 0; y < frame.height; ++y)
        std::memcpy(buffer->row(std::uint32_t(y)), frame.data + std::size_t(y) * std::size_t(frame.lineStride),
                    rowBytes);
    return buffer;
}

} // namespace palomir
