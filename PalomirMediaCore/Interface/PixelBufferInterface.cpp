// The pixel-buffer functions of the flat interface: thin casts onto PixelBuffer and
// PixelBufferPool. A pool handle owns one shared_ptr to its pool, so buffers still in use may outlive
// the handle.
#include "PalomirMediaCore.h"

#include "PixelBuffer/PixelBuffer.h"
#include "PixelBuffer/PixelBufferPool.h"
#include "PixelBuffer/PixelBufferRef.h"

using palomir::PixelBuffer;
using palomir::PixelBufferPool;

struct PalomirPixelBufferPool {
    std::shared_ptr<PixelBufferPool> pool;
};

namespace {

PixelBuffer* cast(PalomirPixelBuffer* buffer)
{
    return reinterpret_cast<PixelBuffer*>(buffer);
}

const PixelBuffer* cast(const PalomirPixelBuffer* buffer)
{
    return reinterpret_cast<const PixelBuffer*>(buffer);
}

// The one way a new buffer leaves this file: the reference held by `buffer` passes to the caller
// uncounted, so it takes exactly one palomirpb_release to give it back.
PalomirPixelBuffer* handOut(palomir::PixelBufferRef buffer)
{
    return reinterpret_cast<PalomirPixelBuffer*>(buffer.detach());
}

} // namespace

extern "C" {

PalomirPixelBuffer* palomirpb_create(uint32_t width, uint32_t height, PalomirPixelFormat format)
{
    // Checked while the format is still a plain number, so that a value PixelBuffer doesn't accept
    // is never cast to its enum or used to size memory.
    if (!PixelBuffer::isValid(width, height, format))
        return nullptr;
    return handOut(PixelBuffer::make(width, height, static_cast<PixelBuffer::Format>(format)));
}

PalomirPixelBuffer* palomirpb_retain(PalomirPixelBuffer* buffer)
{
    if (buffer)
        cast(buffer)->retain();
    // The same pointer comes back, null included, so a call can retain and assign in one
    // expression. Each retain needs its own release.
    return buffer;
}

void palomirpb_release(PalomirPixelBuffer* buffer)
{
    if (buffer)
        cast(buffer)->release();
}

uint32_t palomirpb_width(const PalomirPixelBuffer* buffer)
{
    return buffer ? cast(buffer)->width() : 0;
}

uint32_t palomirpb_height(const PalomirPixelBuffer* buffer)
{
    return buffer ? cast(buffer)->height() : 0;
}

PalomirPixelFormat palomirpb_pixel_format(const PalomirPixelBuffer* buffer)
{
    // 0 stands for no buffer.
    return buffer ? static_cast<PalomirPixelFormat>(cast(buffer)->format()) : 0;
}

size_t palomirpb_bytes_per_row(const PalomirPixelBuffer* buffer)
{
    return buffer ? cast(buffer)->bytesPerRow() : 0;
}

uint8_t* palomirpb_base_address(PalomirPixelBuffer* buffer)
{
    return buffer ? cast(buffer)->data() : nullptr;
}

PalomirPixelBufferPool* palomirpb_pool_create(uint32_t width, uint32_t height,
                                              PalomirPixelFormat format, uint32_t maxIdle)
{
    if (!PixelBuffer::isValid(width, height, format))
        return nullptr;
    auto pool = PixelBufferPool::make(width, height, static_cast<PixelBuffer::Format>(format), maxIdle);
    // The shared_ptr moves into the new handle. Without a pool no handle is made, so every handle
    // given out here starts with a pool and palomirpb_pool_copy_buffer can use it untested.
    return pool ? new PalomirPixelBufferPool{std::move(pool)} : nullptr;
}

void palomirpb_pool_release(PalomirPixelBufferPool* pool)
{
    // This drops just the handle's share of the pool. The handle itself is gone, so it must not be
    // used again.
    delete pool;
}

PalomirPixelBuffer* palomirpb_pool_copy_buffer(PalomirPixelBufferPool* pool)
{
    return pool ? handOut(pool->pool->buffer()) : nullptr;
}

} // extern "C"
