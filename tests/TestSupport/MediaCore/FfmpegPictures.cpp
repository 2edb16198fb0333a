/*
 * Exchanges pictures with the ffmpeg command line, through raw files or a pipe, and compares them
 * in memory. Raw files carry no size or format, so both sides have to be told the same ones.
 */
#include "FfmpegPictures.h"

#include "PixelBuffer/PixelBuffer.h"
#include "TestSupport/MediaCore/LumaPicture.h"
#include "TestSupport/MediaCore/SimFrameNumber.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

namespace palomir::test {

namespace {

// The top-left corner of a picture that holds the simulator's burnt-in number, up to seven digits.
constexpr int kNumberAreaWidth = 192;
// At one byte a pixel the area is 192 x 48 = 9216 bytes, the unit read from the pipe for one
// picture.
constexpr int kNumberAreaHeight = 48;

} // namespace

bool FfmpegPictures::run(const std::string& arguments)
{
    // The text passes through the shell, so callers quote paths themselves.
    return std::system(("ffmpeg -nostdin -v error -y " + arguments).c_str()) == 0;
}

PixelBufferRef FfmpegPictures::readRaw(const std::filesystem::path& file, std::uint32_t width, std::uint32_t height,
                                       PixelBuffer::Format format)
{
    // A file that cannot be opened leaves the stream failed, which skips the loop and gives none,
    // as a short file does. Bytes beyond the last row are ignored.
    std::ifstream in(file, std::ios::binary);
    PixelBufferRef picture = PixelBuffer::make(width, height, format);
    // '2vuy' holds two pixels in four bytes.
    const auto rowBytes = std::streamsize(format == PixelBuffer::Format::BGRA ? width * 4 : (width + 1) / 2 * 4);
    // Going row by row keeps the packed file independent of how far apart the buffer's rows lie.
    // An odd width is rounded up to a whole pair for '2vuy': 5 pixels take (5 + 1) / 2 * 4 = 12
    // bytes.
    for (std::uint32_t y = 0; in && y < height; ++y)
        in.read(reinterpret_cast<char*>(picture->row(y)), rowBytes);
    return in ? picture : nullptr;
}

bool FfmpegPictures::writeRaw(const PixelBuffer& picture, const std::filesystem::path& file)
{
    // Four bytes a pixel are written whatever the buffer's format, so the picture must be BGRA.
    std::ofstream out(file, std::ios::binary);
    for (std::uint32_t y = 0; out && y < picture.height(); ++y)
        out.write(reinterpret_cast<const char*>(picture.row(y)), std::streamsize{picture.width()} * 4);
    return static_cast<bool>(out);
}

std::string FfmpegPictures::rawInput(const std::filesystem::path& file, std::uint32_t width, std::uint32_t height)
{
    return "-f rawvideo -pix_fmt bgra -s " + std::to_string(width) + "x" + std::to_string(height) + " -i '"
           + file.string() + "'";
}

int FfmpegPictures::largestDifference(const PixelBuffer& a, const PixelBuffer& b, bool colourOnly)
{
    // The bounds come from `a` alone, so `b` must not be smaller. Both are read as four bytes a
    // pixel, with alpha at offset 3; widening to int keeps differences such as 10 - 250 from
    // wrapping.
    int largest = 0;
    for (std::uint32_t y = 0; y < a.height(); ++y)
        for (std::uint32_t x = 0; x < a.width() * 4; ++x)
            if (!colourOnly || x % 4 != 3)
                largest = std::max(largest, std::abs(int(a.row(y)[x]) - int(b.row(y)[x])));
    return largest;
}

std::vector<std::optional<std::int64_t>> FfmpegPictures::simulatorFrameNumbers(const std::filesystem::path& take)
{
    // Only the corner's luma is decoded out of each picture; test paths hold no quote. Each stored
    // picture once: raw output would otherwise repeat the picture before a slot the take misses.
    std::string command = "ffmpeg -nostdin -v error -i '" + take.string() + "' -vf crop="
                          + std::to_string(kNumberAreaWidth) + ":" + std::to_string(kNumberAreaHeight)
                          + ":0:0,format=gray -fps_mode passthrough -f rawvideo - 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::vector<std::optional<std::int64_t>> numbers;
    std::vector<std::uint8_t> luma(std::size_t(kNumberAreaWidth) * kNumberAreaHeight);
    // A partial picture at the end is dropped. The exit status is not looked at, so a take that
    // cannot be decoded gives an empty or shorter list; compare its length where that matters.
    while (pipe && std::fread(luma.data(), 1, luma.size(), pipe.get()) == luma.size())
        numbers.push_back(SimFrameNumber::read(LumaPicture(kNumberAreaWidth, kNumberAreaHeight, luma), kNumberAreaWidth));
    return numbers;
}

} // namespace palomir::test
