#include "Render/FitMap.h"

#include "PixelBuffer/PixelBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace palomir {

namespace {

constexpr int kFitMapWeightOne = 256;

// The covered span of one axis and, per covered pixel, its first picture pixel and the weight of the
// next. A canvas pixel is covered when its centre lies inside the scaled picture.
void fitMapAxis(std::uint32_t picture, std::uint32_t canvas, double scale, std::uint32_t& first,
                std::uint32_t& end, std::vector<std::uint32_t>& indexes, std::vector<std::uint16_t>& weights)
{
    double scaled = picture * scale;
    double origin = (canvas - scaled) / 2;
    first = static_cast<std::uint32_t>(std::clamp(std::ceil(origin - 0.5), 0.0, double(canvas)));
    end = static_cast<std::uint32_t>(std::clamp(std::ceil(origin + scaled - 0.5), double(first), double(canvas)));
    indexes.resize(end - first);
    weights.resize(end - first);
    for (std::uint32_t i = first; i < end; ++i) {
        double source = std::clamp((i + 0.5 - origin) / scale - 0.5, 0.0, double(picture - 1));
        auto whole = static_cast<std::uint32_t>(source);
        indexes[i - first] = whole;
        weights[i - first] = static_cast<std::uint16_t>(std::lround((source - whole) * kFitMapWeightOne));
        if (weights[i - first] == kFitMapWeightOne) {
            // Rounded up to the next pixel: take it whole (the scratch row holds one past the last).
            ++indexes[i - first];
            weights[i - first] = 0;
        }
    }
}

} // namespace

FitMap::FitMap(std::uint32_t pictureWidth, std::uint32_t pictureHeight, std::uint32_t canvasWidth,
               std::uint32_t canvasHeight)
    : pictureWidth_(pictureWidth), pictureHeight_(pictureHeight), canvasWidth_(canvasWidth),
      canvasHeight_(canvasHeight)
{
    if (pictureWidth == 0 || pictureHeight == 0)
        return;
    double scale = std::min(double(canvasWidth) / pictureWidth, double(canvasHeight) / pictureHeight);
    fitMapAxis(pictureWidth, canvasWidth, scale, left_, right_, columns_, columnWeights_);
    fitMapAxis(pictureHeight, canvasHeight, scale, top_, bottom_, rows_, rowWeights_);
}

bool FitMap::fits(std::uint32_t pictureWidth, std::uint32_t pictureHeight, std::uint32_t canvasWidth,
                  std::uint32_t canvasHeight) const
{
    return pictureWidth == pictureWidth_ && pictureHeight == pictureHeight_ && canvasWidth == canvasWidth_
           && canvasHeight == canvasHeight_;
}

void FitMap::drawRow(std::uint8_t* out, std::uint32_t y, const PixelBuffer& picture, std::uint16_t* scratch) const
{
    if (pictureWidth_ == canvasWidth_ && pictureHeight_ == canvasHeight_) {
        std::memcpy(out, picture.row(y), std::size_t{canvasWidth_} * 4);
        return;
    }
    if (auto rows = pictureRows(y))
        drawRow(out, y, picture.row(rows->first), picture.row(rows->second), scratch);
    else
        clearRow(out);
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> FitMap::pictureRows(std::uint32_t y) const
{
    if (y < top_ || y >= bottom_)
        return std::nullopt;
    const std::uint32_t first = rows_[y - top_];
    return std::pair{std::min(first, pictureHeight_ - 1), std::min(first + 1, pictureHeight_ - 1)};
}

void FitMap::clearRow(std::uint8_t* out) const
{
    std::memset(out, 0, std::size_t{canvasWidth_} * 4);
}

void FitMap::drawRow(std::uint8_t* out, std::uint32_t y, const std::uint8_t* upper, const std::uint8_t* lower,
                     std::uint16_t* scratch) const
{
    // Vertical pass over the two picture rows, then the horizontal one over that mix.
    const unsigned below = rowWeights_[y - top_];
    const unsigned above = kFitMapWeightOne - below;
    const std::uint32_t channels = pictureWidth_ * 4;
    for (std::uint32_t i = 0; i < channels; ++i)
        scratch[i] = static_cast<std::uint16_t>(upper[i] * above + lower[i] * below);
    std::memcpy(scratch + channels, scratch + channels - 4, 4 * sizeof(std::uint16_t));

    std::memset(out, 0, std::size_t{left_} * 4);
    std::uint8_t* covered = out + std::size_t{left_} * 4;
    const std::uint32_t width = right_ - left_;
    for (std::uint32_t x = 0; x < width; ++x) {
        const std::uint16_t* pair = scratch + std::size_t{columns_[x]} * 4;
        const std::uint32_t next = columnWeights_[x];
        const std::uint32_t own = kFitMapWeightOne - next;
        for (int c = 0; c < 4; ++c)
            covered[4 * x + c] = static_cast<std::uint8_t>((pair[c] * own + pair[4 + c] * next + 32768) >> 16);
    }
    std::memset(out + std::size_t{right_} * 4, 0, std::size_t{canvasWidth_ - right_} * 4);
}

void FitMap::draw(const PixelBuffer& picture, PixelBuffer& out) const
{
    std::vector<std::uint16_t> scratch(scratchSize());
    for (std::uint32_t y = 0; y < canvasHeight_; ++y)
        drawRow(out.row(y), y, picture, scratch.data());
}

} // namespace palomir
