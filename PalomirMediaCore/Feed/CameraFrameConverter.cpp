#include "Feed/CameraFrameConverter.h"

#include "PixelBuffer/PixelBuffer.h"
#include "PixelBuffer/PixelBufferPool.h"

#include <algorithm>

extern "C" {
#include <libswscale/swscale.h>
}

namespace palomir {

namespace {

constexpr std::uint32_t kCameraFrameIdleBuffers = 2;
// libswscale's vector loops read whole blocks, past the end of a line that is not a multiple of
// them: the frame is copied in front of this much slack first.
constexpr std::size_t kCameraFrameSlack = 256;

// The bytes a raw frame needs: YUYV one plane of two bytes a pixel, NV12 a luma plane and a
// half-height plane of interleaved chroma, both `bytesPerLine` wide.
std::uint64_t cameraFrameBytesNeeded(const CameraFrameConverter::Frame& frame)
{
    const std::uint64_t line = frame.bytesPerLine;
    if (frame.format == CameraFrameConverter::Format::yuyv)
        return line < std::uint64_t {frame.width} * 2 ? UINT64_MAX : line * frame.height;
    return line < frame.width ? UINT64_MAX : line * frame.height + line * ((frame.height + 1) / 2);
}

} // namespace

CameraFrameConverter::CameraFrameConverter() = default;
CameraFrameConverter::~CameraFrameConverter() = default;

PixelBufferRef CameraFrameConverter::convert(const Frame& frame)
{
    if (frame.format == Format::mjpeg)
        return jpeg_.decode(frame.bytes);
    return convertRaw(frame);
}

PixelBufferRef CameraFrameConverter::convertRaw(const Frame& frame)
{
    if (!PixelBuffer::isValid(frame.width, frame.height, PALOMIR_PIXEL_FORMAT_BGRA)
        || frame.width > std::uint32_t(JPEGDecoder::kMaxSide) || frame.height > std::uint32_t(JPEGDecoder::kMaxSide)
        || frame.bytes.size() < cameraFrameBytesNeeded(frame))
        return nullptr;
    if (!scaler_ || scalerFormat_ != frame.format || scalerWidth_ != frame.width || scalerHeight_ != frame.height) {
        const AVPixelFormat from = frame.format == Format::yuyv ? AV_PIX_FMT_YUYV422 : AV_PIX_FMT_NV12;
        // Bicubic, as the ffmpeg command line converts by default.
        scaler_ = makeScaler(int(frame.width), int(frame.height), from, int(frame.width), int(frame.height), AV_PIX_FMT_BGRA,
                             SWS_BICUBIC);
        pool_ = PixelBufferPool::make(frame.width, frame.height, PixelBuffer::Format::BGRA, kCameraFrameIdleBuffers);
        scalerFormat_ = frame.format;
        scalerWidth_ = frame.width;
        scalerHeight_ = frame.height;
    }
    if (!scaler_ || !pool_)
        return nullptr;
    PixelBufferRef picture = pool_->buffer();
    if (!picture)
        return nullptr;
    const std::size_t needed = cameraFrameBytesNeeded(frame);
    padded_.resize(needed + kCameraFrameSlack);
    std::copy_n(frame.bytes.data(), needed, padded_.data());
    const int line = int(frame.bytesPerLine);
    const std::uint8_t* source[4] = {padded_.data(), nullptr, nullptr, nullptr};
    int sourceStride[4] = {line, 0, 0, 0};
    if (frame.format == Format::nv12) {
        source[1] = padded_.data() + std::size_t {frame.bytesPerLine} * frame.height;
        sourceStride[1] = line;
    }
    std::uint8_t* target[4] = {picture->data(), nullptr, nullptr, nullptr};
    const int targetStride[4] = {int(picture->bytesPerRow()), 0, 0, 0};
    if (sws_scale(scaler_.get(), source, sourceStride, 0, int(frame.height), target, targetStride) != int(frame.height))
        return nullptr;
    return picture;
}

} // namespace palomir
