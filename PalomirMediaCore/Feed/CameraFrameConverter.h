#pragma once

#include "Feed/JPEGDecoder.h"
#include "PixelBuffer/PixelBufferRef.h"
#include "Writer/FFmpegHandles.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace palomir {

class PixelBufferPool;

// Turns one frame of a USB camera (V4L2's YUYV, NV12 or MJPEG) into a BGRA picture of its size:
// libswscale for the raw formats, turbojpeg for MJPEG, whose header is read first so a frame
// claiming more than JPEGDecoder::kMaxSide on a side is refused. The frame comes from the driver,
// so every size is checked against the bytes. Not thread-safe; one per capture thread.
class CameraFrameConverter {
public:
    enum class Format { yuyv, nv12, mjpeg };

    struct Frame {
        Format format = Format::yuyv;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::uint32_t bytesPerLine = 0; // of the first plane; 0 for MJPEG
        std::span<const std::uint8_t> bytes;
    };

    CameraFrameConverter();
    ~CameraFrameConverter();
    CameraFrameConverter(const CameraFrameConverter&) = delete;
    CameraFrameConverter& operator=(const CameraFrameConverter&) = delete;

    // The picture, or none for a frame whose bytes do not hold its size or do not decode.
    PixelBufferRef convert(const Frame& frame);

private:
    // Lines of a raw frame: the first plane (YUYV's only one) and NV12's chroma plane, from the
    // slice's first line.
    struct Slice {
        const std::uint8_t* luma;
        const std::uint8_t* chroma;
        std::uint32_t bytesPerLine;
    };

    PixelBufferRef convertRaw(const Frame& frame);
    // Converts the slice into lines `top` … of the target, in order from the top; the lines the
    // scaler put out.
    int scaleSlice(const Slice& slice, std::uint32_t top, std::uint32_t lines, std::uint8_t* const target[4],
                   const int targetStride[4]);

    JPEGDecoder jpeg_;
    ScalerPtr scaler_;
    Format scalerFormat_ = Format::yuyv;
    std::uint32_t scalerWidth_ = 0;
    std::uint32_t scalerHeight_ = 0;
    std::shared_ptr<PixelBufferPool> pool_;
    std::vector<std::uint8_t> padded_; // the frame's foot with room for libswscale's reads past its end
};

} // namespace palomir
