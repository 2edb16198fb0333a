/*
 * Recycles pixel buffers of one size and format: buffer() hands out the most recently returned
 * idle one or allocates, and takeBack() stores it again while the idle list is below its limit.
 * One mutex guards both list and limit. The list owns its raw pointers, so whatever remains in it
 * is deleted with the pool.
 */
#include "PixelBuffer/PixelBufferPool.h"

namespace palomir {

std::shared_ptr<PixelBufferPool> PixelBufferPool::make(std::uint32_t width, std::uint32_t height,
                                                       PixelBuffer::Format format, std::uint32_t maxIdle)
{
    if (!PixelBuffer::isValid(width, height, static_cast<std::uint32_t>(format)))
        return nullptr;
    // The private constructor rules out make_shared, and weak_from_this() in buffer() needs a
    // shared_ptr owner.
    return std::shared_ptr<PixelBufferPool>(new PixelBufferPool(width, height, format, maxIdle));
}

PixelBufferPool::PixelBufferPool(std::uint32_t width, std::uint32_t height,
                                 PixelBuffer::Format format, std::uint32_t maxIdle)
    : width_(width), height_(height), format_(format), maxIdle_(maxIdle)
{
}

PixelBufferPool::~PixelBufferPool()
{
    for (PixelBuffer* buffer : idle_)
        delete buffer;
}

PixelBufferRef PixelBufferPool::buffer()
{
    {
        std::lock_guard lock(mutex_);
        if (!idle_.empty()) {
            PixelBuffer* buffer = idle_.back();
            idle_.pop_back();
            // Relaxed is enough: the mutex already orders this after the push in takeBack().
            buffer->references_.store(1, std::memory_order_relaxed);
            return PixelBufferRef::adopt(buffer);
        }
    }
    PixelBuffer* fresh = PixelBuffer::allocate(width_, height_, format_);
    if (fresh)
        fresh->pool_ = weak_from_this();
    return PixelBufferRef::adopt(fresh);
}

std::size_t PixelBufferPool::idleCount() const
{
    std::lock_guard lock(mutex_);
    return idle_.size();
}

void PixelBufferPool::setMaxIdle(std::uint32_t maxIdle)
{
    // Surplus buffers are collected under the lock but deleted after it, so other threads don't
    // wait on the frees.
    std::vector<PixelBuffer*> freed;
    {
        std::lock_guard lock(mutex_);
        maxIdle_ = maxIdle;
        while (idle_.size() > maxIdle_) {
            freed.push_back(idle_.back());
            idle_.pop_back();
        }
    }
    for (PixelBuffer* buffer : freed)
        delete buffer;
}

bool PixelBufferPool::takeBack(PixelBuffer* buffer)
{
    std::lock_guard lock(mutex_);
    // On false the buffer stays the caller's; a limit of 0 refuses every return.
    if (idle_.size() >= maxIdle_)
        return false;
    idle_.push_back(buffer);
    return true;
}

} // namespace palomir
