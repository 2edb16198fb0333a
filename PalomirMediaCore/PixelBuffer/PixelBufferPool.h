#pragma once

#include "PixelBuffer/PixelBuffer.h"
#include "PixelBuffer/PixelBufferRef.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace palomir {

// Same-sized buffers for a stream of pictures. A buffer handed out returns here when its last
// reference goes; at most `maxIdle` returned buffers are kept, the rest are freed, so the pool never
// holds more memory than that while idle. The pool lives in a shared_ptr: buffers hold it weakly, and
// buffers still in use when it goes are simply freed on their last release.
class PixelBufferPool : public std::enable_shared_from_this<PixelBufferPool> {
public:
    // None for the sizes and formats PixelBuffer::make refuses.
    static std::shared_ptr<PixelBufferPool> make(std::uint32_t width, std::uint32_t height,
                                                 PixelBuffer::Format format, std::uint32_t maxIdle);
    ~PixelBufferPool();
    PixelBufferPool(const PixelBufferPool&) = delete;
    PixelBufferPool& operator=(const PixelBufferPool&) = delete;

    // An idle buffer (contents as last left) or a new one.
    PixelBufferRef buffer();

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    PixelBuffer::Format format() const { return format_; }
    std::size_t idleCount() const;
    // How many returned buffers are kept from now on; idle ones beyond it are freed at once.
    void setMaxIdle(std::uint32_t maxIdle);

private:
    friend class PixelBuffer;

    PixelBufferPool(std::uint32_t width, std::uint32_t height, PixelBuffer::Format format,
                    std::uint32_t maxIdle);
    // Called on a buffer's last release; false when the pool keeps no more idle buffers.
    bool takeBack(PixelBuffer* buffer);

    std::uint32_t width_;
    std::uint32_t height_;
    PixelBuffer::Format format_;
    std::uint32_t maxIdle_;
    mutable std::mutex mutex_;
    std::vector<PixelBuffer*> idle_;
};

} // namespace palomir
