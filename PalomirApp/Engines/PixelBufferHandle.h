#pragma once

#include "PalomirMediaCore.h"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace palomir {

// The application's owning reference to a media-core picture (the flat interface's
// `PalomirPixelBuffer`): copying retains, destruction releases. Engines hold pictures only
// through it.
class PixelBufferHandle {
public:
    PixelBufferHandle() = default;
    PixelBufferHandle(std::nullptr_t) {}
    PixelBufferHandle(const PixelBufferHandle& other) : buffer_(palomirpb_retain(other.buffer_)) {}
    PixelBufferHandle(PixelBufferHandle&& other) noexcept : buffer_(std::exchange(other.buffer_, nullptr)) {}
    PixelBufferHandle& operator=(PixelBufferHandle other) noexcept
    {
        std::swap(buffer_, other.buffer_);
        return *this;
    }
    ~PixelBufferHandle() { palomirpb_release(buffer_); }

    // Takes over a reference the caller holds (a +1 from a `copy_` or `create` function).
    static PixelBufferHandle adopt(PalomirPixelBuffer* buffer) { return PixelBufferHandle(buffer); }

    PalomirPixelBuffer* get() const { return buffer_; }
    explicit operator bool() const { return buffer_ != nullptr; }

    std::uint32_t width() const { return palomirpb_width(buffer_); }
    std::uint32_t height() const { return palomirpb_height(buffer_); }
    PalomirPixelFormat pixelFormat() const { return palomirpb_pixel_format(buffer_); }
    std::size_t bytesPerRow() const { return palomirpb_bytes_per_row(buffer_); }
    std::uint8_t* baseAddress() const { return palomirpb_base_address(buffer_); }

private:
    explicit PixelBufferHandle(PalomirPixelBuffer* adopted) : buffer_(adopted) {}
    PalomirPixelBuffer* buffer_ = nullptr;
};

} // namespace palomir
