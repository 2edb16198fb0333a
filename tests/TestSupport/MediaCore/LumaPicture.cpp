/*
 * Reduces pictures of different pixel formats to one brightness byte a pixel, so that tests can
 * measure them alike. Sampling takes single pixels at regular distances without averaging, and the
 * statistics work on those samples.
 */
#include "TestSupport/MediaCore/LumaPicture.h"

#include "PixelBuffer/PixelBuffer.h"

#include <cmath>

namespace palomir::test {

namespace {

// Rec. 709 weights, on the 0 … 255 scale of the bytes.
std::uint8_t bgraLuma(const std::uint8_t* pixel)
{
    // The weights add up to 1, so the result stays within a byte: white gives 255, pure green
    // 0.7152 * 255 = 182.
    return std::uint8_t(std::lround(0.0722 * pixel[0] + 0.7152 * pixel[1] + 0.2126 * pixel[2]));
}

} // namespace

LumaPicture::LumaPicture(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> luma)
    : width_(width), height_(height), luma_(std::move(luma))
{
}

// `step` divides the size and must be at least 1. Leftover columns and rows are dropped: 1922
// pixels at step 4 give 480. Any format other than BGRA is read as UYVY, where sample 3 at step 2
// is byte 3 * 2 * 2 + 1 = 13, the luma of pixel 6.
LumaPicture LumaPicture::of(const PixelBuffer& picture, std::uint32_t step)
{
    if (picture.format() == PixelBuffer::Format::BGRA)
        return ofBGRA(picture, step);
    // UYVY: Cb Y'0 Cr Y'1, the luma at every odd byte.
    const std::uint32_t width = picture.width() / step, height = picture.height() / step;
    std::vector<std::uint8_t> luma(std::size_t(width) * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* row = picture.row(y * step);
        for (std::uint32_t x = 0; x < width; ++x)
            luma[std::size_t(y) * width + x] = row[std::size_t(x) * step * 2 + 1];
    }
    return {width, height, std::move(luma)};
}

LumaPicture LumaPicture::ofBGRA(const PixelBuffer& picture, std::uint32_t step)
{
    const std::uint32_t columns = picture.width() / step, rows = picture.height() / step;
    std::vector<std::uint8_t> luma(std::size_t(columns) * rows);
    for (std::uint32_t y = 0; y < rows; ++y) {
        const std::uint8_t* row = picture.row(y * step);
        for (std::uint32_t x = 0; x < columns; ++x)
            luma[std::size_t(y) * columns + x] = bgraLuma(row + std::size_t(x) * step * 4);
    }
    return {columns, rows, std::move(luma)};
}

double LumaPicture::mean() const
{
    if (luma_.empty())
        return 0;
    double sum = 0;
    for (const std::uint8_t value : luma_)
        sum += value;
    return sum / double(luma_.size());
}

double LumaPicture::spread() const
{
    // Avoids dividing by zero; an empty picture therefore counts as flat.
    if (luma_.empty())
        return 0;
    const double average = mean();
    double squares = 0;
    for (const std::uint8_t value : luma_)
        squares += (value - average) * (value - average);
    // Divided by the full count, not one less: the samples 0 and 255 have mean 127.5 and spread
    // 127.5.
    return std::sqrt(squares / double(luma_.size()));
}

} // namespace palomir::test
