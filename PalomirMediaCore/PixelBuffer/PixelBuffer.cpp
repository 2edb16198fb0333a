/*
 * Allocates aligned picture memory and manages its lifetime by an atomic reference count. make
 * validates the shape, rounds the rows up and wraps the new object in a reference; the last
 * release offers the buffer to its pool and deletes it if no pool takes it. The pool is held
 * weakly, so an outstanding buffer doesn't keep it alive.
 */
#include "PixelBuffer/PixelBuffer.h"

#include "PixelBuffer/PixelBufferPool.h"
#include "PixelBuffer/PixelBufferRef.h"

#include <cstdlib>
#include <new>

namespace palomir {

namespace {

// Rounds up to whole 64-byte units: 100 BGRA pixels need 400 bytes and get 448, while 101 '2vuy'
// pixels need 51 pairs, 204 bytes, and get 256.
std::size_t rowBytes(std::uint32_t width, PixelBuffer::Format format)
{
    // '2vuy' packs two pixels into four bytes, so an odd width takes a whole last pair.
    std::size_t bytes = format == PixelBuffer::Format::BGRA ? std::size_t{width} * 4
                                                            : (std::size_t{width} + 1) / 2 * 4;
    return (bytes + PixelBuffer::kRowAlignment - 1) / PixelBuffer::kRowAlignment
           * PixelBuffer::kRowAlignment;
}

} // namespace

void PixelBuffer::FreeDeleter::operator()(std::uint8_t* p) const
{
    // Memory from aligned_alloc must go back through free, not delete[].
    std::free(p);
}

PixelBuffer::PixelBuffer(std::uint32_t width, std::uint32_t height, Format format,
                         std::size_t bytesPerRow, std::unique_ptr<std::uint8_t[], FreeDeleter> data)
    : width_(width), height_(height), format_(format), bytesPerRow_(bytesPerRow), data_(std::move(data))
{
}

bool PixelBuffer::isValid(std::uint32_t width, std::uint32_t height, std::uint32_t format)
{
    // With both sides at most 16384, the largest BGRA picture takes 1 GiB, so the size computation
    // doesn't overflow.
    return width != 0 && height != 0 && width <= kMaxSide && height <= kMaxSide
           && (format == PALOMIR_PIXEL_FORMAT_BGRA || format == PALOMIR_PIXEL_FORMAT_2VUY);
}

PixelBuffer* PixelBuffer::allocate(std::uint32_t width, std::uint32_t height, Format format)
{
    if (!isValid(width, height, static_cast<std::uint32_t>(format)))
        return nullptr;
    std::size_t perRow = rowBytes(width, format);
    // aligned_alloc wants a size that is a multiple of the alignment: rows already are.
    auto* bytes = static_cast<std::uint8_t*>(std::aligned_alloc(kRowAlignment, perRow * height));
    if (!bytes)
        return nullptr;
    return new (std::nothrow)
        PixelBuffer(width, height, format, perRow, std::unique_ptr<std::uint8_t[], FreeDeleter>(bytes));
}

PixelBufferRef PixelBuffer::make(std::uint32_t width, std::uint32_t height, Format format)
{
    return PixelBufferRef::adopt(allocate(width, height, format));
}

void PixelBuffer::retain() const
{
    // Relaxed order is enough, since the caller must already hold a reference that keeps the
    // object alive.
    references_.fetch_add(1, std::memory_order_relaxed);
}

void PixelBuffer::release() const
{
    // fetch_sub returns the count before the drop, so 1 marks the last reference. The
    // acquire-release order makes other threads' earlier writes visible before the buffer is
    // reused or deleted.
    if (references_.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    auto* self = const_cast<PixelBuffer*>(this);
    // lock gives null when there is no pool or it has been destroyed; then, or when takeBack
    // declines, the buffer is deleted.
    if (auto pool = pool_.lock(); pool && pool->takeBack(self))
        return;
    delete self;
}

} // namespace palomir
