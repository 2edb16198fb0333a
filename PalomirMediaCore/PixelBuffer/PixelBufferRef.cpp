/*
 * Keeps a buffer's reference count in step with the lifetimes of its handles, with null allowed
 * throughout.
 */
#include "PixelBuffer/PixelBufferRef.h"

#include "PixelBuffer/PixelBuffer.h"

namespace palomir {

PixelBufferRef::PixelBufferRef(const PixelBufferRef& other) : buffer_(other.buffer_)
{
    if (buffer_)
        buffer_->retain();
}

PixelBufferRef& PixelBufferRef::operator=(PixelBufferRef other) noexcept
{
    // The by-value parameter leaves with the old pointer and releases it, which also makes
    // self-assignment harmless.
    std::swap(buffer_, other.buffer_);
    return *this;
}

PixelBufferRef::~PixelBufferRef()
{
    if (buffer_)
        buffer_->release();
}

PixelBufferRef PixelBufferRef::adopt(PixelBuffer* buffer)
{
    return PixelBufferRef(buffer);
}

PixelBufferRef PixelBufferRef::retain(PixelBuffer* buffer)
{
    if (buffer)
        buffer->retain();
    return PixelBufferRef(buffer);
}

} // namespace palomir
