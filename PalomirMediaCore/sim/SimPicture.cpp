/*
 * Draws a test frame as one ramp-and-bar row copied down the picture, with the decimal frame
 * number written over its top left. A frame is either painted from nothing or, when the held
 * buffer has the same geometry, patched in the columns that changed. Row 0 is the master for both:
 * the digits start kDigitScale rows down and never touch it, so clean background can be copied
 * from it at any time. Spans are byte offsets within a row, at two bytes per pixel.
 */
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
    // Only the first width * 2 bytes of each row are painted, so rowBytes must be at least that;
    // padding after them keeps what the vector held.
    pixels.resize(std::size_t(rowBytes * height));
    if (height < 1)
        return;
    std::uint8_t* first = pixels.data();
    paintRow(first, width, number, {0, width * 2});
    for (std::int64_t y = 1; y < height; ++y)
        std::memcpy(first + y * rowBytes, first, std::size_t(width * 2));
    paintDigits(first, width, height, rowBytes, number);
}

const std::uint8_t* SimPicture::update(std::int64_t width, std::int64_t height, std::int64_t rowBytes,
                                       std::int64_t number)
{
    if (pixels_.empty() || width != width_ || height != height_ || rowBytes != rowBytes_) {
        paint(pixels_, width, height, rowBytes, number);
        width_ = width;
        height_ = height;
        rowBytes_ = rowBytes;
        number_ = number;
        return pixels_.data();
    }
    // Between two frames only the bar's columns and the number differ: row 0 (above the digits)
    // is repainted where either bar lies, every other row takes those columns from it, and the
    // rows of the digits take back the old number's columns before the new number is drawn.
    const Span oldBar = barSpan(width, number_), newBar = barSpan(width, number);
    // Both spans are painted as the new frame has them, so the old columns turn back into ramp
    // except where the two bars overlap.
    paintRow(pixels_.data(), width, number, oldBar);
    paintRow(pixels_.data(), width, number, newBar);
    copyRowZero(oldBar, 1, height);
    copyRowZero(newBar, 1, height);
    // The cells fill rows 6 to 41, so the copy ends before row 42. It uses the old number's width,
    // which clears the third digit when a number gets shorter, and number_ must therefore stay
    // unchanged until here. The bar copies above also ran through these rows, so the digits have
    // to be drawn last.
    copyRowZero(digitSpan(width, number_), kDigitScale, std::min<std::int64_t>(height, kDigitScale * (kCellRows + 1)));
    paintDigits(pixels_.data(), width, height, rowBytes, number);
    number_ = number;
    return pixels_.data();
}

SimPicture::Span SimPicture::barSpan(std::int64_t width, std::int64_t number)
{
    // Pixels go in pairs from x = 0, the last pair ending inside the row; the bar covers the pairs
    // that start within its columns.
    const std::int64_t start = (number * kBarStep) % std::max<std::int64_t>(width, 1);
    // Rounds an odd start up to the next pair. Frame 1 at width 1920 starts at pixel 8 and ends
    // before 72, giving bytes 16 to 144.
    const std::int64_t first = (std::max<std::int64_t>(start, 0) + 1) / 2 * 2;
    const std::int64_t end = std::min(start + kBarWidth, width - 1);
    if (first >= end)
        return {};
    return {first * 2, (end + 1) / 2 * 2 * 2};
}

void SimPicture::paintRow(std::uint8_t* row, std::int64_t width, std::int64_t number, Span span)
{
    const std::int64_t barStart = (number * kBarStep) % std::max<std::int64_t>(width, 1);
    for (std::int64_t x = span.first / 2; x + 1 < width && x * 2 < span.end; x += 2) {
        // The bar is cut off at the right edge and does not wrap: at width 1920 frame 239 shows
        // only its first 8 pixels, and frame 240 starts again at 0.
        bool bar = x >= barStart && x < barStart + kBarWidth;
        // The ramp runs from 16 to at most 215, so the bar at 220 stays brighter than all of it.
        auto luma = bar ? kLumaBar : std::uint8_t(16 + (x * 200) / std::max<std::int64_t>(width, 1));
        std::uint8_t* p = row + x * 2;
        p[0] = kChromaNeutral;
        p[1] = luma;
        p[2] = kChromaNeutral;
        p[3] = luma;
    }
}

SimPicture::Span SimPicture::digitSpan(std::int64_t width, std::int64_t number)
{
    const auto digits = std::int64_t(std::to_string(number).size());
    // Each digit takes 24 pixels after a 6-pixel margin: 1234 ends at pixel 102, or at the row's
    // end if that comes first.
    const std::int64_t end = std::min(width, kDigitScale + digits * kCellColumns * kDigitScale);
    if (kDigitScale >= end)
        return {};
    return {kDigitScale * 2, end * 2};
}

void SimPicture::copyRowZero(Span span, std::int64_t first, std::int64_t end)
{
    if (span.end <= span.first)
        return;
    const std::uint8_t* source = pixels_.data() + span.first;
    for (std::int64_t y = first; y < end; ++y)
        std::memcpy(pixels_.data() + y * rowBytes_ + span.first, source, std::size_t(span.end - span.first));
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
                // Bit 2 is the leftmost column, so a glyph row of 6 lights the left two blocks.
                // The row and column tests come first because the cell is larger than the glyph
                // array.
                bool lit = row < 5 && column < 3 && (glyph[row] >> (2 - column)) & 1;
                // Only luma is written; the chroma bytes are already neutral from the copied row.
                pixels[y * rowBytes + x * 2 + 1] = lit ? kLumaText : kLumaTextBackground;
            }
        }
    }
}

} // namespace palomir::sim
