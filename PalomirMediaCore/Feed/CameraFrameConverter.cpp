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
// them. Above the foot of the frame such a read lands in the next line; the foot's lines are
// converted from a copy with this much slack after each plane.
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

// The lines at the foot converted from the copy: enough that a read past the last line of the
// caller's bytes, in each plane, would stay within the slack. An NV12 slice starts on an even
// line, where a chroma line starts.
std::uint32_t cameraFrameFootLines(const CameraFrameConverter::Frame& frame)
{
    const auto slackLines = static_cast<std::uint32_t>((kCameraFrameSlack + frame.bytesPerLine - 1) / frame.bytesPerLine);
    if (frame.format == CameraFrameConverter::Format::yuyv)
        return std::min(frame.height, slackLines);
    const std::uint32_t foot = std::min(frame.height, 2 * slackLines);
    return std::min(frame.height, foot + (frame.height - foot) % 2);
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
    const std::uint32_t foot = cameraFrameFootLines(frame);
    const std::uint32_t head = frame.height - foot;
    const std::size_t line = frame.bytesPerLine;
    const std::uint8_t* luma = frame.bytes.data();
    const std::uint8_t* chroma = luma + line * frame.height;
    std::uint8_t* target[4] = {picture->data(), nullptr, nullptr, nullptr};
    const int targetStride[4] = {int(picture->bytesPerRow()), 0, 0, 0};
    int converted = 0;
    if (head > 0)
        converted += scaleSlice({luma, chroma, frame.bytesPerLine}, 0, head, target, targetStride);

    // The foot from its copy: its luma lines, then from its first chroma line to the last.
    const std::size_t lumaBytes = line * foot;
    const std::size_t chromaBytes = frame.format == Format::nv12 ? line * ((frame.height + 1) / 2 - head / 2) : 0;
    padded_.resize(lumaBytes + chromaBytes + 2 * kCameraFrameSlack);
    std::copy_n(luma + line * head, lumaBytes, padded_.data());
    std::copy_n(chroma + line * (head / 2), chromaBytes, padded_.data() + lumaBytes + kCameraFrameSlack);
    converted += scaleSlice({padded_.data(), padded_.data() + lumaBytes + kCameraFrameSlack, frame.bytesPerLine}, head,
                            foot, target, targetStride);
    if (converted != int(frame.height))
        return nullptr;
    return picture;
}

int CameraFrameConverter::scaleSlice(const Slice& slice, std::uint32_t top, std::uint32_t lines,
                                     std::uint8_t* const target[4], const int targetStride[4])
{
    const int line = int(slice.bytesPerLine);
    const std::uint8_t* source[4] = {slice.luma, scalerFormat_ == Format::nv12 ? slice.chroma : nullptr, nullptr,
                                     nullptr};
    const int sourceStride[4] = {line, scalerFormat_ == Format::nv12 ? line : 0, 0, 0};
    return sws_scale(scaler_.get(), source, sourceStride, int(top), int(lines), target, targetStride);
}

} // namespace palomir
