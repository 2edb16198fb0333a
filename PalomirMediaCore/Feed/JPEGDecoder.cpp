/*
 * Reads a JPEG's header with turbojpeg, then decompresses it into a buffer from a pool of that
 * size. decode runs decodeWithHandle and replaces the handle after every null result, including
 * those for empty input or a refused size.
 */
#include "Feed/JPEGDecoder.h"

#include "PixelBuffer/PixelBuffer.h"
#include "PixelBuffer/PixelBufferPool.h"

#include <turbojpeg.h>

namespace palomir {

void JPEGDecoder::Destroy::operator()(void* handle) const
{
    // unique_ptr calls this only for a non-null handle, so a failed tjInitDecompress needs no
    // check here.
    tjDestroy(handle);
}

JPEGDecoder::JPEGDecoder() : handle_(tjInitDecompress()) {}

JPEGDecoder::~JPEGDecoder() = default;

PixelBufferRef JPEGDecoder::decode(std::span<const std::uint8_t> jpeg)
{
    PixelBufferRef picture = decodeWithHandle(jpeg);
    // A failed decode can leave the handle unable to read the next picture; start afresh.
    if (!picture)
        handle_.reset(tjInitDecompress());
    return picture;
}

PixelBufferRef JPEGDecoder::decodeWithHandle(std::span<const std::uint8_t> jpeg)
{
    if (!handle_ || jpeg.empty())
        return nullptr;
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    if (tjDecompressHeader3(handle_.get(), jpeg.data(), static_cast<unsigned long>(jpeg.size()), &width,
                            &height, &subsampling, &colourspace) != 0)
        return nullptr;
    // Bounds the size before anything is allocated: at 8192 by 8192 and 4 bytes a pixel, one
    // picture already takes 256 MiB.
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide)
        return nullptr;
    if (!pool_ || pool_->width() != std::uint32_t(width) || pool_->height() != std::uint32_t(height))
        pool_ = PixelBufferPool::make(std::uint32_t(width), std::uint32_t(height), PixelBuffer::Format::BGRA,
                                      kPoolIdleBuffers);
    if (!pool_)
        return nullptr;
    PixelBufferRef buffer = pool_->buffer();
    if (!buffer)
        return nullptr;
    // BGRX leaves the fourth byte opaque, which is what BGRA readers expect of a camera picture.
    if (tjDecompress2(handle_.get(), jpeg.data(), static_cast<unsigned long>(jpeg.size()), buffer->data(), width,
                      int(buffer->bytesPerRow()), height, TJPF_BGRX, 0)
            != 0
        && tjGetErrorCode(handle_.get()) != TJERR_WARNING)
        return nullptr;
    // A decode that ended in a mere warning also gets here and keeps its picture.
    return buffer;
}

} // namespace palomir
