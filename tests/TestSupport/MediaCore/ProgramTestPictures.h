#pragma once

#include "PixelBuffer/PixelBufferRef.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace palomir::test {

// Programme pictures made by a test: BGRA, a moving texture under a band of black and white blocks
// that spells the frame number, which survives any of the recording codecs and can be read back
// from the decoded file.
class ProgramTestPictures {
public:
    static constexpr int kBits = 16;
    static constexpr std::uint32_t kBlock = 16; // a side of one bit's block, in pixels

    enum class Texture { gradient, noise };

    // Width at least kBits × kBlock, height at least 2 × kBlock.
    static PixelBufferRef paint(std::uint32_t width, std::uint32_t height, std::int64_t frame,
                                Texture texture = Texture::gradient);
    // The number each decoded picture of the file's first video stream spells, in presentation
    // order; empty when ffmpeg cannot decode the file.
    static std::vector<std::int64_t> numbers(const std::filesystem::path& file, std::uint32_t width);
};

} // namespace palomir::test
