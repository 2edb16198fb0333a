// A USB camera's frame as the driver hands it over: a format, a claimed size and line length that
// need not fit the bytes (YUYV, NV12), or a JPEG whose header may claim any size (MJPEG).
#include "Feed/CameraFrameConverter.h"
#include "PixelBuffer/PixelBuffer.h"

#include <cstdlib>
#include <cstring>

namespace {

// Small, so swscale runs quickly on whatever size the input claims.
constexpr std::uint32_t kCameraFrameFuzzMaxSide = 256;

std::uint16_t cameraFrameFuzzRead16(const std::uint8_t* data)
{
    std::uint16_t value = 0;
    std::memcpy(&value, data, sizeof value);
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using palomir::CameraFrameConverter;
    constexpr std::size_t kHeader = 7; // format, width, height, bytes per line
    if (size < kHeader)
        return 0;
    static CameraFrameConverter converter; // kept across inputs, as a capture thread keeps it
    const auto format = static_cast<CameraFrameConverter::Format>(data[0] % 3);
    const std::uint32_t width = cameraFrameFuzzRead16(data + 1) % (kCameraFrameFuzzMaxSide + 1);
    const std::uint32_t height = cameraFrameFuzzRead16(data + 3) % (kCameraFrameFuzzMaxSide + 1);
    const std::uint32_t bytesPerLine = cameraFrameFuzzRead16(data + 5);
    palomir::PixelBufferRef picture =
        converter.convert({format, width, height, bytesPerLine, {data + kHeader, size - kHeader}});
    if (!picture)
        return 0;
    if (picture->format() != palomir::PixelBuffer::Format::BGRA)
        std::abort();
    // A raw frame keeps its claimed size; a JPEG's is its header's, held to the limit.
    if (format != CameraFrameConverter::Format::mjpeg && (picture->width() != width || picture->height() != height))
        std::abort();
    if (picture->width() > palomir::JPEGDecoder::kMaxSide || picture->height() > palomir::JPEGDecoder::kMaxSide)
        std::abort();
    return 0;
}
