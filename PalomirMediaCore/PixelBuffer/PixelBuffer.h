#pragma once

#include "PalomirMediaCore.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace palomir {

class PixelBufferRef;
class PixelBufferPool;

// A reference-counted picture with one plane and 64-byte aligned rows: the currency in which
// pictures travel between capture, preview, recording and the programme outputs. A buffer made by a
// pool goes back to it when its last reference is dropped, so steady-state capture allocates
// nothing.
class PixelBuffer {
public:
    enum class Format : std::uint32_t {
        BGRA = PALOMIR_PIXEL_FORMAT_BGRA,
        UYVY = PALOMIR_PIXEL_FORMAT_2VUY, // 8-bit 4:2:2, Cb Y'0 Cr Y'1
    };

    static constexpr std::size_t kRowAlignment = 64;
    static constexpr std::uint32_t kMaxSide = 16384;

    // A new buffer, or none for a size of 0, a side above kMaxSide or an unknown format.
    static PixelBufferRef make(std::uint32_t width, std::uint32_t height, Format format);
    // A size of 1 to kMaxSide on each side and a known format.
    static bool isValid(std::uint32_t width, std::uint32_t height, std::uint32_t format);

    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    Format format() const { return format_; }
    std::size_t bytesPerRow() const { return bytesPerRow_; }
    std::uint8_t* data() { return data_.get(); }
    const std::uint8_t* data() const { return data_.get(); }
    std::uint8_t* row(std::uint32_t y) { return data_.get() + y * bytesPerRow_; }
    const std::uint8_t* row(std::uint32_t y) const { return data_.get() + y * bytesPerRow_; }

    // Manual reference counting for the flat interface; C++ code holds a PixelBufferRef instead.
    void retain() const;
    void release() const;

private:
    friend class PixelBufferPool;
    struct FreeDeleter {
        void operator()(std::uint8_t* p) const;
    };

    PixelBuffer(std::uint32_t width, std::uint32_t height, Format format, std::size_t bytesPerRow,
                std::unique_ptr<std::uint8_t[], FreeDeleter> data);
    static PixelBuffer* allocate(std::uint32_t width, std::uint32_t height, Format format);

    std::uint32_t width_;
    std::uint32_t height_;
    Format format_;
    std::size_t bytesPerRow_;
    std::unique_ptr<std::uint8_t[], FreeDeleter> data_;
    mutable std::atomic<std::uint32_t> references_{1};
    std::weak_ptr<PixelBufferPool> pool_; // the pool it returns to, if any
};

} // namespace palomir
