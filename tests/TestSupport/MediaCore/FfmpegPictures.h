#pragma once

#include "PixelBuffer/PixelBuffer.h"
#include "PixelBuffer/PixelBufferRef.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace palomir::test {

// Pictures made and checked by the ffmpeg command line: fixtures written by its sources and
// filters, and raw frames passed to and from it.
class FfmpegPictures {
public:
    // Runs `ffmpeg -nostdin -v error -y <arguments>`; true when it exits with 0.
    static bool run(const std::string& arguments);
    // A raw file of the size and format (rows without padding) as a buffer; none when the file is not
    // that long.
    static PixelBufferRef readRaw(const std::filesystem::path& file, std::uint32_t width, std::uint32_t height,
                                  PixelBuffer::Format format = PixelBuffer::Format::BGRA);
    // The buffer's pixels as a raw BGRA file (rows without padding).
    static bool writeRaw(const PixelBuffer& picture, const std::filesystem::path& file);
    // ffmpeg's options for reading such a file.
    static std::string rawInput(const std::filesystem::path& file, std::uint32_t width, std::uint32_t height);
    // The largest difference of any byte of the two same-sized buffers; `colourOnly` skips alpha.
    static int largestDifference(const PixelBuffer& a, const PixelBuffer& b, bool colourOnly);
    // The frame numbers the capture-card simulator burnt into a take's pictures, in the order the
    // file plays them; none for a picture whose number cannot be read.
    static std::vector<std::optional<std::int64_t>> simulatorFrameNumbers(const std::filesystem::path& take);
};

} // namespace palomir::test
