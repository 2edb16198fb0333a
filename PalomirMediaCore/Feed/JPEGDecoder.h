#pragma once

#include "PixelBuffer/PixelBufferRef.h"

#include <cstdint>
#include <memory>
#include <span>

namespace palomir {

class PixelBufferPool;

// Decodes a JPEG straight into a 32-bit BGRA pixel buffer of the picture's own size. The size is
// read from the header first: a picture from the network may claim any size, and one above kMaxSide
// on a side is refused like an unreadable one. Not thread-safe; one per decoding thread.
class JPEGDecoder {
public:
    static constexpr int kMaxSide = 8192;
    static constexpr std::uint32_t kPoolIdleBuffers = 2;

    JPEGDecoder();
    ~JPEGDecoder();
    JPEGDecoder(const JPEGDecoder&) = delete;
    JPEGDecoder& operator=(const JPEGDecoder&) = delete;

    // The decoded picture, or none for bytes that are not a readable JPEG of an accepted size.
    PixelBufferRef decode(std::span<const std::uint8_t> jpeg);

private:
    PixelBufferRef decodeWithHandle(std::span<const std::uint8_t> jpeg);

    struct Destroy {
        void operator()(void* handle) const;
    };
    std::unique_ptr<void, Destroy> handle_;
    std::shared_ptr<PixelBufferPool> pool_; // reused while the picture size stays the same
};

} // namespace palomir
