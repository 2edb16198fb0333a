#include "sim/SimPicture.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

namespace palomir::sim {

namespace {

// 3 × 5 digit glyphs, one row per three bits, most significant bit leftmost.
constexpr std::uint8_t kGlyphs[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};
constexpr std::uint8_t kChromaNeutral = 128;
constexpr std::uint8_t kLumaBar = 220;
constexpr std::uint8_t kLumaText = 235;
constexpr std::uint8_t kLumaTextBackground = 16;
constexpr std::int64_t kBarWidth = 64;
constexpr std::int64_t kBarStep = 8;
constexpr int kGlyphRows = 5;
constexpr int kGlyphColumns = 3;
constexpr int kCellColumns = kGlyphColumns + 1; // a column of background between digits
constexpr std::size_t kMaxDigits = 19;          // the most an int64_t needs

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
        for (std::int64_t gy = 0; gy < 6 * kDigitScale; ++gy) {
            std::int64_t y = kDigitScale + gy;
            if (y >= height)
                break;
            for (std::int64_t gx = 0; gx < cell; ++gx) {
                std::int64_t x = kDigitScale + std::int64_t(i) * cell + gx;
                if (x >= width)
                    break;
                int row = int(gy / kDigitScale), column = int(gx / kDigitScale);
                bool lit = row < kGlyphRows && column < kGlyphColumns && (glyph[row] >> (2 - column)) & 1;
                pixels[y * rowBytes + x * 2 + 1] = lit ? kLumaText : kLumaTextBackground;
            }
        }
    }
}

std::optional<std::int64_t> SimPicture::readNumber(const std::uint8_t* luma, std::int64_t width, std::int64_t height,
                                                   std::int64_t rowBytes)
{
    const std::int64_t cell = kCellColumns * kDigitScale;
    const int threshold = (kLumaText + kLumaTextBackground) / 2;
    std::optional<std::int64_t> number;
    for (std::size_t i = 0; i < kMaxDigits; ++i) {
        std::uint8_t rows[kGlyphRows] = {};
        for (int row = 0; row < kGlyphRows; ++row) {
            for (int column = 0; column < kGlyphColumns; ++column) {
                std::int64_t x = kDigitScale + std::int64_t(i) * cell + column * kDigitScale + kDigitScale / 2;
                std::int64_t y = kDigitScale + row * kDigitScale + kDigitScale / 2;
                if (x >= width || y >= height)
                    return number;
                if (luma[y * rowBytes + x] > threshold)
                    rows[row] |= std::uint8_t(1 << (kGlyphColumns - 1 - column));
            }
        }
        auto digit = std::find_if(std::begin(kGlyphs), std::end(kGlyphs),
                                  [&](const auto& glyph) { return std::equal(glyph, glyph + kGlyphRows, rows); });
        if (digit == std::end(kGlyphs))
            return number; // past the last digit: the picture's ramp or its bar
        number = number.value_or(0) * 10 + (digit - std::begin(kGlyphs));
    }
    return number;
}

} // namespace palomir::sim
