#pragma once

#include "PixelBuffer/PixelBufferRef.h"

#include <cstdint>
#include <filesystem>
#include <span>

namespace palomir {

// Reads a still picture (PNG, JPEG, TIFF, BMP, WebP and FFmpeg's other image formats) into a
// premultiplied BGRA buffer of its own size. Anything else, a picture above kMaxSide on a side, or a
// file above kMaxFileBytes is unreadable: none.
class SlideDecoder {
public:
    static constexpr int kMaxSide = 8192;
    // An uncompressed 16-bit RGBA picture of the largest size, with room for its headers.
    static constexpr std::uintmax_t kMaxFileBytes = 513u * 1024 * 1024;

    // `maxSide` below kMaxSide lowers the limit (a fuzzer keeps its runs short with it).
    static PixelBufferRef decode(std::span<const std::uint8_t> bytes, int maxSide = kMaxSide);
    static PixelBufferRef decodeFile(const std::filesystem::path& path);
};

} // namespace palomir
