#include "TestSupport/MediaCore/SimFrameNumber.h"

#include "TestSupport/MediaCore/LumaPicture.h"
#include "sim/SimPicture.h"

#include <algorithm>
#include <iterator>

namespace palomir::test {

namespace {

using sim::SimPicture;

// Halfway between the text (235) and its background (16), on either luma scale.
constexpr int kLit = 128;
constexpr int kMostDigits = 12;

// The digit in the cell at `cell` (counted from the left), or none when the cell holds no glyph
// with its dark margin: the picture's ramp or bar past the last digit, or another picture.
std::optional<int> digitAt(const LumaPicture& picture, double scale, int cell)
{
    const int block = SimPicture::kDigitScale;
    const auto lit = [&](int column, int row) {
        // The middle of the block, in the input's pixels, then in the picture's.
        const double x = (block + cell * SimPicture::kCellColumns * block + column * block + block / 2.0) * scale;
        const double y = (block + row * block + block / 2.0) * scale;
        if (x >= picture.width() || y >= picture.height())
            return false;
        return picture.at(std::uint32_t(x), std::uint32_t(y)) > kLit;
    };
    std::uint8_t rows[5] = {};
    for (int row = 0; row < SimPicture::kCellRows; ++row)
        for (int column = 0; column < SimPicture::kCellColumns; ++column) {
            const bool margin = row == SimPicture::kCellRows - 1 || column == SimPicture::kCellColumns - 1;
            if (margin && lit(column, row))
                return std::nullopt;
            if (!margin && lit(column, row))
                rows[row] |= std::uint8_t(1 << (2 - column));
        }
    const auto* glyph = std::find_if(std::begin(SimPicture::kGlyphs), std::end(SimPicture::kGlyphs),
                                     [&](const auto& candidate) { return std::equal(rows, rows + 5, candidate); });
    if (glyph == std::end(SimPicture::kGlyphs))
        return std::nullopt;
    return int(glyph - std::begin(SimPicture::kGlyphs));
}

} // namespace

std::optional<std::int64_t> SimFrameNumber::read(const LumaPicture& picture, std::uint32_t inputWidth)
{
    if (picture.empty() || inputWidth == 0)
        return std::nullopt;
    const double scale = double(picture.width()) / inputWidth;
    std::optional<std::int64_t> number;
    for (int cell = 0; cell < kMostDigits; ++cell) {
        const auto digit = digitAt(picture, scale, cell);
        if (!digit)
            break;
        number = number.value_or(0) * 10 + *digit;
    }
    return number;
}

} // namespace palomir::test
