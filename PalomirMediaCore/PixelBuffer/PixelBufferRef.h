#pragma once

#include <cstddef>
#include <utility>

namespace palomir {

class PixelBuffer;

// An owning reference to a PixelBuffer: copying retains, destruction releases.
class PixelBufferRef {
public:
    PixelBufferRef() = default;
    PixelBufferRef(std::nullptr_t) {}
    PixelBufferRef(const PixelBufferRef& other);
    PixelBufferRef(PixelBufferRef&& other) noexcept : buffer_(std::exchange(other.buffer_, nullptr)) {}
    PixelBufferRef& operator=(PixelBufferRef other) noexcept;
    ~PixelBufferRef();

    // Takes over a reference the caller already holds (a +1 from the flat interface).
    static PixelBufferRef adopt(PixelBuffer* buffer);
    // Takes a new reference of its own.
    static PixelBufferRef retain(PixelBuffer* buffer);

    // Gives up the reference without releasing it (to hand it across the flat interface).
    PixelBuffer* detach() { return std::exchange(buffer_, nullptr); }

    PixelBuffer* get() const { return buffer_; }
    PixelBuffer* operator->() const { return buffer_; }
    PixelBuffer& operator*() const { return *buffer_; }
    explicit operator bool() const { return buffer_ != nullptr; }

private:
    explicit PixelBufferRef(PixelBuffer* adopted) : buffer_(adopted) {}
    PixelBuffer* buffer_ = nullptr;
};

} // namespace palomir
