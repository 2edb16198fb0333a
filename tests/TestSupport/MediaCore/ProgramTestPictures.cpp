/*
 * paint() spells the low 16 bits of a frame number as light and dark blocks along the top rows,
 * over a texture; numbers() has ffmpeg decode a file, cuts out that band and turns its brightness
 * back into numbers. Both rely on the same block size and bit order, so a change of layout must
 * reach both.
 */
#include "TestSupport/MediaCore/ProgramTestPictures.h"

#include "PixelBuffer/PixelBuffer.h"

#include <cstdio>
#include <string>

namespace palomir::test {

PixelBufferRef ProgramTestPictures::paint(std::uint32_t width, std::uint32_t height, std::int64_t frame,
                                          Texture texture)
{
    PixelBufferRef picture = PixelBuffer::make(width, height, PixelBuffer::Format::BGRA);
    if (!picture)
        return picture;
    // Seeded from the frame number alone, so painting a frame again at the same size gives the
    // same grain.
    std::uint32_t noise = 2463534242u ^ std::uint32_t(frame * 2654435761u);
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* row = picture->row(y);
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* pixel = row + std::size_t {x} * 4;
            if (y < kBlock) {
                const std::uint32_t bit = x / kBlock;
                // The lowest bit is at the left: frame 5 lights blocks 0 and 2, pixels 0 to 15 and
                // 32 to 47. Blocks past the last bit stay dark.
                const bool on = bit < kBits && ((frame >> bit) & 1);
                pixel[0] = pixel[1] = pixel[2] = on ? 235 : 16;
            } else if (texture == Texture::noise) {
                noise ^= noise << 13;
                noise ^= noise >> 17;
                noise ^= noise << 5;
                // Fine grain over a moving gradient: detail a picture encoder must spend bits on.
                pixel[0] = std::uint8_t(x + std::uint32_t(frame) * 4 + (noise & 15));
                pixel[1] = std::uint8_t(y * 2 + ((noise >> 8) & 15));
                pixel[2] = std::uint8_t(x + y + ((noise >> 16) & 15));
            } else {
                pixel[0] = std::uint8_t(x + std::uint32_t(frame) * 4);
                pixel[1] = std::uint8_t(y * 2);
                pixel[2] = std::uint8_t(x + y + std::uint32_t(frame) * 8);
            }
            pixel[3] = 255;
        }
    }
    return picture;
}

std::vector<std::int64_t> ProgramTestPictures::numbers(const std::filesystem::path& file, std::uint32_t width)
{
    const std::string command = "ffmpeg -v error -i '" + file.string() + "' -map 0:v:0 -vf crop=" +
                                std::to_string(width) + ":" + std::to_string(kBlock) +
                                ":0:0 -fps_mode passthrough -f rawvideo -pix_fmt gray - 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return {};
    std::vector<std::int64_t> result;
    std::vector<std::uint8_t> band(std::size_t {width} * kBlock);
    // One full band is one picture; a short read ends the loop.
    while (std::fread(band.data(), 1, band.size(), pipe) == band.size()) {
        std::int64_t number = 0;
        for (int bit = 0; bit < kBits; ++bit) {
            // The middle of the block, away from edges that encoding blurs: bit 2 is read at row
            // 8, column 40.
            const std::size_t centre = std::size_t {kBlock / 2} * width + bit * kBlock + kBlock / 2;
            if (band[centre] > 128)
                number |= std::int64_t {1} << bit;
        }
        result.push_back(number);
    }
    // A failed decode drops the numbers already read too, so a partial list is not taken for a
    // whole one.
    if (::pclose(pipe) != 0)
        return {};
    return result;
}

} // namespace palomir::test
