#include "sim/SimPicture.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace palomir::sim {

namespace {

constexpr std::uint8_t kChromaNeutral = 128;
constexpr std::uint8_t kLumaBar = 220;
constexpr std::uint8_t kLumaText = 235;
constexpr std::uint8_t kLumaTextBackground = 16;
constexpr std::int64_t kBarWidth = 64;
constexpr std::int64_t kBarStep = 8;

} // namespace

void SimPicture::paint(std::vector<std::uint8_t>& pixels, std::int64_t width, std::int64_t height,
                       std::int64_t rowBytes, std::int64_t number)
{
    pixels.resize(std::size_t(rowBytes * height));
    std::uint8_t* first = pixels.data();
    std::int64_t barStart = (number * kBarStep) % std::max<std::int64_t>(width, 1);
    for (std::int64_t x = 0; x + 1 < width; x += 2) {
        bool bar = x >= barStart && x < barStart + kBarWidth;
        auto luma = bar ? kLumaBar : std::uint8_t(16 + (x * 200) / std::max<std::int64_t>(width, 1));
        std::uint8_t* p = first + x * 2;
        p[0] = kChromaNeutral;
        p[1] = luma;
        p[2] = kChromaNeutral;
        p[3] = luma;
    }
    for (std::int64_t y = 1; y < height; ++y)
        std::memcpy(first + y * rowBytes, first, std::size_t(width * 2));
    paintDigits(first, width, height, rowBytes, number);
}

void SimPicture::paintDigits(std::uint8_t* pixels, std::int64_t width, std::int64_t height, std::int64_t rowBytes,
                             std::int64_t number)
{
    std::string text = std::to_string(number);
    const std::int64_t cell = kCellColumns * kDigitScale;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto& glyph = kGlyphs[text[i] - '0'];
        for (std::int64_t gy = 0; gy < kCellRows * kDigitScale; ++gy) {
            std::int64_t y = kDigitScale + gy;
            if (y >= height)
                break;
            for (std::int64_t gx = 0; gx < cell; ++gx) {
                std::int64_t x = kDigitScale + std::int64_t(i) * cell + gx;
                if (x >= width)
                    break;
                int row = int(gy / kDigitScale), column = int(gx / kDigitScale);
                bool lit = row < 5 && column < 3 && (glyph[row] >> (2 - column)) & 1;
                pixels[y * rowBytes + x * 2 + 1] = lit ? kLumaText : kLumaTextBackground;
            }
        }
    }
}

} // namespace palomir::sim
