#include "Render/FitMap.h"

#include "PixelBuffer/PixelBuffer.h"
#include "Render/PictureKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#define PALOMIR_FIT_MAP_AVX2 1
#include <immintrin.h>
#endif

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

void fitMapRows(std::uint16_t* mixed, const std::uint8_t* upper, const std::uint8_t* lower, std::uint32_t channels,
                unsigned above, unsigned below)
{
    for (std::uint32_t i = 0; i < channels; ++i)
        mixed[i] = static_cast<std::uint16_t>(upper[i] * above + lower[i] * below);
}

// Canvas pixels from the vertical mix: per column, its pair of mixed pixels and their weights.
void fitMapColumns(std::uint8_t* out, const std::uint16_t* mixed, const std::uint32_t* columns,
                   const std::uint16_t* pairWeights, std::uint32_t width)
{
    for (std::uint32_t x = 0; x < width; ++x) {
        const std::uint16_t* pair = mixed + std::size_t{columns[x]} * 4;
        const std::uint16_t* weights = pairWeights + std::size_t{x} * 8;
        for (int c = 0; c < 4; ++c)
            out[4 * x + c]
                = static_cast<std::uint8_t>((pair[c] * weights[c] + pair[4 + c] * weights[4 + c] + 32768u) >> 16);
    }
}

#ifdef PALOMIR_FIT_MAP_AVX2
[[gnu::target("avx2")]] void fitMapRowsAVX2(std::uint16_t* mixed, const std::uint8_t* upper, const std::uint8_t* lower,
                                            std::uint32_t channels, unsigned above, unsigned below)
{
    const __m256i top = _mm256_set1_epi16(static_cast<short>(above));
    const __m256i bottom = _mm256_set1_epi16(static_cast<short>(below));
    std::uint32_t i = 0;
    for (; i + 16 <= channels; i += 16) {
        const __m256i u = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(upper + i)));
        const __m256i l = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lower + i)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(mixed + i),
                            _mm256_add_epi16(_mm256_mullo_epi16(u, top), _mm256_mullo_epi16(l, bottom)));
    }
    fitMapRows(mixed + i, upper + i, lower + i, channels - i, above, below);
}

// Two canvas pixels a step: each pair of 16-bit mixed pixels times its weights, the 32-bit
// products made of their low and high halves.
[[gnu::target("avx2")]] void fitMapColumnsAVX2(std::uint8_t* out, const std::uint16_t* mixed,
                                               const std::uint32_t* columns, const std::uint16_t* pairWeights,
                                               std::uint32_t width)
{
    const __m256i half = _mm256_set1_epi32(32768);
    const __m256i together = _mm256_setr_epi32(0, 4, 0, 0, 0, 0, 0, 0);
    std::uint32_t x = 0;
    for (; x + 2 <= width; x += 2) {
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mixed + std::size_t{columns[x]} * 4));
        const __m128i second
            = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mixed + std::size_t{columns[x + 1]} * 4));
        const __m256i pairs = _mm256_inserti128_si256(_mm256_castsi128_si256(first), second, 1);
        const __m256i weights = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pairWeights + std::size_t{x} * 8));
        const __m256i low = _mm256_mullo_epi16(pairs, weights);
        const __m256i high = _mm256_mulhi_epu16(pairs, weights);
        __m256i sum = _mm256_add_epi32(_mm256_unpacklo_epi16(low, high), _mm256_unpackhi_epi16(low, high));
        sum = _mm256_srli_epi32(_mm256_add_epi32(sum, half), 16);
        const __m256i words = _mm256_packus_epi32(sum, sum);
        const __m256i bytes = _mm256_packus_epi16(words, words);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 4 * x),
                         _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(bytes, together)));
    }
    fitMapColumns(out + 4 * x, mixed, columns + x, pairWeights + std::size_t{x} * 8, width - x);
}
#endif

} // namespace

FitMap::FitMap(std::uint32_t pictureWidth, std::uint32_t pictureHeight, std::uint32_t canvasWidth,
               std::uint32_t canvasHeight)
    : pictureWidth_(pictureWidth), pictureHeight_(pictureHeight), canvasWidth_(canvasWidth),
      canvasHeight_(canvasHeight)
{
    if (pictureWidth == 0 || pictureHeight == 0)
        return;
    double scale = std::min(double(canvasWidth) / pictureWidth, double(canvasHeight) / pictureHeight);
    std::vector<std::uint16_t> columnWeights;
    fitMapAxis(pictureWidth, canvasWidth, scale, left_, right_, columns_, columnWeights);
    fitMapAxis(pictureHeight, canvasHeight, scale, top_, bottom_, rows_, rowWeights_);
    pairWeights_.reserve(columnWeights.size() * 8);
    for (std::uint16_t next : columnWeights) {
        pairWeights_.insert(pairWeights_.end(), 4, static_cast<std::uint16_t>(kFitMapWeightOne - next));
        pairWeights_.insert(pairWeights_.end(), 4, next);
    }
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
    std::uint8_t* covered = out + std::size_t{left_} * 4;
    const std::uint32_t width = right_ - left_;
    const bool avx2 = PictureKernels::path() == PictureKernels::Path::avx2;
#ifdef PALOMIR_FIT_MAP_AVX2
    if (avx2)
        fitMapRowsAVX2(scratch, upper, lower, channels, above, below);
#endif
    if (!avx2)
        fitMapRows(scratch, upper, lower, channels, above, below);
    std::memcpy(scratch + channels, scratch + channels - 4, 4 * sizeof(std::uint16_t));

    std::memset(out, 0, std::size_t{left_} * 4);
#ifdef PALOMIR_FIT_MAP_AVX2
    if (avx2)
        fitMapColumnsAVX2(covered, scratch, columns_.data(), pairWeights_.data(), width);
#endif
    if (!avx2)
        fitMapColumns(covered, scratch, columns_.data(), pairWeights_.data(), width);
    std::memset(out + std::size_t{right_} * 4, 0, std::size_t{canvasWidth_ - right_} * 4);
}

void FitMap::draw(const PixelBuffer& picture, PixelBuffer& out) const
{
    std::vector<std::uint16_t> scratch(scratchSize());
    for (std::uint32_t y = 0; y < canvasHeight_; ++y)
        drawRow(out.row(y), y, picture, scratch.data());
}

} // namespace palomir
