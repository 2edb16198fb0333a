#pragma once

#include "Feed/JPEGDecoder.h"
#include "PixelBuffer/PixelBufferRef.h"
#include "Writer/FFmpegHandles.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace palomir {

class PixelBuffer;

// The pixel work of the preset thumbnails, without Qt: a picture scaled to fit 320×180 and encoded
// as JPEG, and JPEG bytes decoded after their header was checked (above 8192 on a side is refused,
// as any picture from a file or a camera may claim any size). Not thread-safe; one per thread.
class ThumbnailImage {
public:
    static constexpr std::uint32_t kWidth = 320;
    static constexpr std::uint32_t kHeight = 180;
    static constexpr int kQuality = 70;

    ThumbnailImage();
    ~ThumbnailImage();
    ThumbnailImage(const ThumbnailImage&) = delete;
    ThumbnailImage& operator=(const ThumbnailImage&) = delete;

    // The size a width × height picture takes when scaled uniformly to fit 320×180 (enlarged when
    // smaller).
    static std::pair<std::uint32_t, std::uint32_t> fittedSize(std::uint32_t width, std::uint32_t height);

    // The picture (BGRA or UYVY) fitted to 320×180 as a quality-70 JPEG, or none.
    std::optional<std::vector<std::uint8_t>> thumbnail(const PixelBuffer& picture);
    // The decoded picture (BGRA), or none for bytes that are not a JPEG of an accepted size.
    PixelBufferRef decode(std::span<const std::uint8_t> jpeg) { return decoder_.decode(jpeg); }

private:
    bool scale(const PixelBuffer& picture, std::uint32_t width, std::uint32_t height);

    struct Compressor {
        void operator()(void* handle) const;
    };
    std::unique_ptr<void, Compressor> compressor_;
    ScalerPtr scaler_;                 // kept while pictures keep their size and format
    std::vector<std::uint8_t> planes_; // the scaled picture as full-range YUV 4:2:0
    JPEGDecoder decoder_;
};

} // namespace palomir
