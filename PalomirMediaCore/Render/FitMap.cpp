#include "Render/FitMap.h"

#include "PixelBuffer/PixelBuffer.h"
#include "Render/PictureKernels.h"
#include "Render/YCbCrArithmetic.h"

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

// The '2vuy' scale: the vertical mix rounds to bytes, kept less 128 as signed bytes; the horizontal
// one weighs each pair of them in 128ths (an unsigned-by-signed byte multiply-add) into 16-bit sums
// less 128 × 128, which YCbCrArithmetic converts as they are.
constexpr int kUYVYColumnOne = 128;
constexpr std::uint8_t kUYVYBias = 0x80;

std::uint8_t uyvyMix(unsigned upper, unsigned lower, unsigned above, unsigned below)
{
    return static_cast<std::uint8_t>(((upper * above + lower * below + 128) >> 8) ^ kUYVYBias);
}

// The vertical mix of two '2vuy' rows of `pairs` pairs into planes of luma, Cb and Cr, from pair
// `first` on.
void uyvyRows(std::uint8_t* luma, std::uint8_t* cb, std::uint8_t* cr, const std::uint8_t* upper,
              const std::uint8_t* lower, std::uint32_t first, std::uint32_t pairs, unsigned above, unsigned below)
{
    for (std::uint32_t k = first; k < pairs; ++k) {
        const std::uint8_t* u = upper + 4 * std::size_t{k};
        const std::uint8_t* l = lower + 4 * std::size_t{k};
        cb[k] = uyvyMix(u[0], l[0], above, below);
        luma[2 * k] = uyvyMix(u[1], l[1], above, below);
        cr[k] = uyvyMix(u[2], l[2], above, below);
        luma[2 * k + 1] = uyvyMix(u[3], l[3], above, below);
    }
}

// One plane's sum for a canvas column: the sample at its index and the next less 128 each, by the
// column's two weights (first in the low byte), in 128ths.
int uyvyColumn(const std::uint8_t* plane, std::uint32_t index, std::uint16_t weights)
{
    const std::uint8_t* pair = plane + index;
    return std::int8_t(pair[0]) * (weights & 0xFF) + std::int8_t(pair[1]) * (weights >> 8);
}

// Eight columns' samples are taken from the sixteen bytes after the first's by a byte shuffle, each
// 128-bit half of a register eight columns; sixteen bytes past each plane keep those reads in it.
// Where the scale lets sixteen columns' samples lie within sixteen bytes (shared windows), both
// halves shuffle the same sixteen, read once.
constexpr std::uint32_t kUYVYWindowBytes = 16;
// Per sixteen columns: the first sample of each eight's window, then 32 bytes of shuffle.
constexpr std::size_t kUYVYWindowSize = 2 + 8;

// The column each 16-bit lane of a 256-bit step takes, of sixteen: in their own order, or in the
// order YCbCrArithmetic stores whole (which only a shared window, holding every column, can give).
constexpr std::uint8_t kUYVYNaturalLanes[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
constexpr std::uint8_t kUYVYStoredLanes[16] = {0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12, 13, 14, 15};

std::vector<std::uint32_t> uyvyWindows(const std::vector<std::uint32_t>& indexes, bool shared,
                                       const std::uint8_t (&lanes)[16])
{
    std::vector<std::uint32_t> windows;
    for (std::size_t x = 0; x + 16 <= indexes.size(); x += 16) {
        const std::uint32_t halves[2] = {indexes[x], shared ? indexes[x] : indexes[x + 8]};
        windows.insert(windows.end(), halves, halves + 2);
        for (std::size_t lane = 0; lane < 16; lane += 2) {
            const std::uint32_t from = halves[lane < 8 ? 0 : 1];
            const std::uint32_t first = indexes[x + lanes[lane]] - from, second = indexes[x + lanes[lane + 1]] - from;
            if (std::max(first, second) + 1 >= kUYVYWindowBytes)
                return {};
            windows.push_back(first | (first + 1) << 8 | second << 16 | (second + 1) << 24);
        }
    }
    return windows;
}

// Shared windows where every sixteen columns allow them, else one per eight columns, else none.
void uyvyWindows(std::vector<std::uint32_t>& windows, bool& shared, const std::vector<std::uint32_t>& indexes)
{
    windows = uyvyWindows(indexes, true, kUYVYNaturalLanes);
    shared = !windows.empty();
    if (!shared)
        windows = uyvyWindows(indexes, false, kUYVYNaturalLanes);
}

// Each sixteen columns' weights in the lanes' order.
std::vector<std::uint16_t> uyvyLaneWeights(const std::vector<std::uint16_t>& weights, const std::uint8_t (&lanes)[16])
{
    std::vector<std::uint16_t> ordered;
    for (std::size_t x = 0; x + 16 <= weights.size(); x += 16)
        for (std::uint8_t lane : lanes)
            ordered.push_back(weights[x + lane]);
    return ordered;
}

// The 512-bit steps take thirty-two columns' samples from the 64 bytes after the first's, by a byte
// permute across the whole register; each plane has that many bytes past its end. Per step: the
// first column's index and the byte offset of its table (the permute's 64 bytes, then the columns'
// 32 weights, in the order YCbCrArithmetic::fineThirtyTwo takes the columns). Steps that
// permute and weigh alike share a table: a scale of a small ratio (720p or 480p to 1080p) repeats
// every few steps, so a row's tables stay in the first-level cache beside the canvas row it draws.
// One table per step filled that cache and made the fit wait on its table loads.
constexpr std::uint32_t kUYVYPlanePadding = 64;
constexpr std::size_t kUYVYWideColumns = 32;
constexpr std::size_t kUYVYWideStepSize = 2;

// The column a 512-bit step puts in its 16-bit lane: quarter q's low four lanes hold columns
// 4q–4q+3, its high four 16+4q–19+4q.
std::size_t uyvyWideColumn(std::size_t lane)
{
    const std::size_t quarter = lane / 8, place = lane % 8;
    return place < 4 ? 4 * quarter + place : 16 + 4 * quarter + place - 4;
}

#ifdef PALOMIR_FIT_MAP_AVX2
// upper + (lower − upper) × weight in 32768ths, rounded: (upper × above + lower × below + 128) >> 8.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i uyvyMixAVX2(__m256i upper, __m256i lower, __m256i weight)
{
    return _mm256_add_epi16(upper, _mm256_mulhrs_epi16(_mm256_sub_epi16(lower, upper), weight));
}

// Sixteen pixels of both rows: their chroma (the even bytes) and luma (the odd ones) mixed in 16-bit
// lanes, the lower row's difference times the weight by a rounding high multiply (what the sum of
// both rows' weighted samples rounds to), less 128, and sorted by a byte shuffle into eight luma,
// four Cb and four Cr per 128-bit half.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i uyvySortedMixAVX2(const std::uint8_t* upper,
                                                                           const std::uint8_t* lower, __m256i weight)
{
    const __m256i even = _mm256_set1_epi16(0x00FF);
    const __m256i bias = _mm256_set1_epi8(static_cast<char>(kUYVYBias));
    const __m256i sort = _mm256_setr_epi8(8, 9, 10, 11, 12, 13, 14, 15, 0, 2, 4, 6, 1, 3, 5, 7, 8, 9, 10, 11, 12, 13,
                                          14, 15, 0, 2, 4, 6, 1, 3, 5, 7);
    const __m256i u = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(upper));
    const __m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lower));
    const __m256i chroma = uyvyMixAVX2(_mm256_and_si256(u, even), _mm256_and_si256(l, even), weight);
    const __m256i lumas = uyvyMixAVX2(_mm256_srli_epi16(u, 8), _mm256_srli_epi16(l, 8), weight);
    return _mm256_shuffle_epi8(_mm256_xor_si256(_mm256_packus_epi16(chroma, lumas), bias), sort);
}

// Thirty-two pixels a step, as two sorted mixes of sixteen: their halves' luma put side by side by
// one unpack and a quadword permute, their Cb and Cr by one unpack and a dword permute, so each
// plane leaves in one whole store (sixteen at a time took two stores a plane and the halves apart).
[[gnu::target("avx2")]] std::uint32_t uyvyRowsAVX2(std::uint8_t* luma, std::uint8_t* cb, std::uint8_t* cr,
                                                  const std::uint8_t* upper, const std::uint8_t* lower,
                                                  std::uint32_t pairs, unsigned below)
{
    const __m256i weight = _mm256_set1_epi16(static_cast<short>(below * (32768 / kFitMapWeightOne)));
    // Per half after the unpack: Cb of pairs 0–3 and 8–11, Cr of the same (4–7 and 12–15 in the high half).
    const __m256i chromaOrder = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    std::uint32_t k = 0;
    for (; k + 16 <= pairs; k += 16) {
        const std::size_t at = 4 * std::size_t{k};
        const __m256i first = uyvySortedMixAVX2(upper + at, lower + at, weight);
        const __m256i second = uyvySortedMixAVX2(upper + at + 32, lower + at + 32, weight);
        const __m256i lumas = _mm256_permute4x64_epi64(_mm256_unpacklo_epi64(first, second), _MM_SHUFFLE(3, 1, 2, 0));
        const __m256i chroma = _mm256_permutevar8x32_epi32(_mm256_unpackhi_epi32(first, second), chromaOrder);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(luma + 2 * std::size_t{k}), lumas);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cb + k), _mm256_castsi256_si128(chroma));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cr + k), _mm256_extracti128_si256(chroma, 1));
    }
    return k;
}

// The columns of one kind of plane (luma, or Cb and Cr alike) as the horizontal pass reads them.
struct UYVYColumns {
    const std::uint32_t* indexes;
    // In the lanes' order.
    const std::uint16_t* weights;
    // Null where the scale allows no windows.
    const std::uint32_t* windows;
};

// How a plane's sixteen columns reach their samples: one window both halves shuffle, a window per
// eight columns, or a gather where the scale allows no window. The loop is built for each planes'
// pair of readings, so no step tests them.
enum class UYVYReading { shared, halves, gathered };

UYVYReading uyvyReading(const std::vector<std::uint32_t>& windows, bool shared)
{
    return windows.empty() ? UYVYReading::gathered : shared ? UYVYReading::shared : UYVYReading::halves;
}

// Sixteen columns' pairs of bytes from their windows of the plane (one, when shared: a broadcast
// load, which needs no shuffle).
template <UYVYReading reading>
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i uyvyWindowPairsAVX2(const std::uint8_t* samples,
                                                                           const std::uint32_t* window)
{
    const __m256i shuffle = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(window + 2));
    if constexpr (reading == UYVYReading::shared)
        return _mm256_shuffle_epi8(
            _mm256_castps_si256(_mm256_broadcast_ps(reinterpret_cast<const __m128*>(samples + window[0]))), shuffle);
    return _mm256_shuffle_epi8(_mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(samples + window[1]),
                                                   reinterpret_cast<const __m128i*>(samples + window[0])),
                               shuffle);
}

// Eight columns' pairs of bytes, each gathered with the two after it and kept, four to each
// 128-bit half's low eight bytes.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i uyvyGatherAVX2(const std::uint8_t* plane,
                                                                      const std::uint32_t* indexes)
{
    const __m256i keep = _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 4, 5, 8, 9,
                                          12, 13, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i at = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(indexes));
    return _mm256_shuffle_epi8(_mm256_i32gather_epi32(reinterpret_cast<const int*>(plane), at, 1), keep);
}

// Sixteen columns' pairs of bytes where the scale allows no window: per 128-bit half, columns 0–3
// and 8–11, then 4–7 and 12–15, put back in order.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i uyvyGatheredPairsAVX2(const std::uint8_t* samples,
                                                                             const std::uint32_t* indexes)
{
    const __m256i first = uyvyGatherAVX2(samples, indexes);
    const __m256i second = uyvyGatherAVX2(samples, indexes + 8);
    return _mm256_permute4x64_epi64(_mm256_unpacklo_epi64(first, second), _MM_SHUFFLE(3, 1, 2, 0));
}

// The next sixteen columns' pairs of bytes of one plane, as its reading reaches them.
template <UYVYReading reading>
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i uyvyPairsAVX2(const std::uint8_t* samples,
                                                                     const UYVYColumns& columns)
{
    if constexpr (reading == UYVYReading::gathered)
        return uyvyGatheredPairsAVX2(samples, columns.indexes);
    else
        return uyvyWindowPairsAVX2<reading>(samples, columns.windows);
}

// The columns sixteen further on.
template <UYVYReading reading>
[[gnu::always_inline]] inline void uyvyNextColumns(UYVYColumns& columns)
{
    columns.indexes += 16;
    columns.weights += 16;
    if constexpr (reading != UYVYReading::gathered)
        columns.windows += kUYVYWindowSize;
}

// Sixteen canvas pixels a step: each plane's columns weighed (their two samples less 128 each, in
// 128ths) and converted to BGRA in registers; Cb and Cr share their columns' windows and weights,
// read once for both. The columns are taken by value and walked a step at a time, so no store to
// `out` makes their pointers read again and no step works out where its tables lie (each step's
// indexing cost a tenth of the fit's instructions).
template <YCbCrArithmetic::Lanes lanes, UYVYReading lumaReading, UYVYReading chromaReading>
[[gnu::target("avx2")]] std::uint32_t uyvyConvertAVX2(std::uint8_t* out, const std::uint8_t* luma,
                                                     const std::uint8_t* cb, const std::uint8_t* cr,
                                                     UYVYColumns lumaColumns, UYVYColumns chromaColumns,
                                                     std::uint32_t width)
{
    std::uint32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m256i lumaWeights = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lumaColumns.weights));
        const __m256i chromaWeights = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chromaColumns.weights));
        YCbCrArithmetic::fineSixteen<lanes>(
            out + 4 * std::size_t{x}, _mm256_maddubs_epi16(lumaWeights, uyvyPairsAVX2<lumaReading>(luma, lumaColumns)),
            _mm256_maddubs_epi16(chromaWeights, uyvyPairsAVX2<chromaReading>(cb, chromaColumns)),
            _mm256_maddubs_epi16(chromaWeights, uyvyPairsAVX2<chromaReading>(cr, chromaColumns)));
        uyvyNextColumns<lumaReading>(lumaColumns);
        uyvyNextColumns<chromaReading>(chromaColumns);
    }
    return x;
}

using UYVYConvertAVX2 = std::uint32_t (*)(std::uint8_t*, const std::uint8_t*, const std::uint8_t*,
                                          const std::uint8_t*, UYVYColumns, UYVYColumns, std::uint32_t);

// The loop for the planes' readings. Shared windows for both take the lanes in the order the
// conversion stores whole, as FitMap lays them out. Chroma's columns span half the samples luma's
// do, so it reads at least as closely; and any plane can be gathered, and a shared window read as
// two halves that start alike, so four more loops serve every other pair.
UYVYConvertAVX2 uyvyConvertAVX2For(UYVYReading luma, UYVYReading chroma)
{
    using Lanes = YCbCrArithmetic::Lanes;
    using Reading = UYVYReading;
    if (luma == Reading::shared && chroma == Reading::shared)
        return uyvyConvertAVX2<Lanes::stored, Reading::shared, Reading::shared>;
    if (chroma == Reading::gathered)
        return uyvyConvertAVX2<Lanes::natural, Reading::gathered, Reading::gathered>;
    if (luma == Reading::gathered)
        return uyvyConvertAVX2<Lanes::natural, Reading::gathered, Reading::halves>;
    return chroma == Reading::shared ? uyvyConvertAVX2<Lanes::natural, Reading::halves, Reading::shared>
                                     : uyvyConvertAVX2<Lanes::natural, Reading::halves, Reading::halves>;
}

// GCC 12's AVX-512 intrinsics start their results from a deliberately undefined register, which
// its own uninitialised-use warnings then flag wherever they are inlined.
#ifndef __clang__
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// upper + (lower − upper) × weight in 32768ths, rounded, as uyvyMixAVX2.
[[gnu::target("avx512bw"), gnu::always_inline]] inline __m512i uyvyMixAVX512(__m512i upper, __m512i lower,
                                                                            __m512i weight)
{
    return _mm512_add_epi16(upper, _mm512_mulhrs_epi16(_mm512_sub_epi16(lower, upper), weight));
}

// Thirty-two pixels a step, as uyvyRowsAVX2 mixes them: each 128-bit quarter sorted into eight
// luma, four Cb and four Cr, then the quarters' luma, Cb and Cr gathered side by side.
[[gnu::target("avx512bw")]] std::uint32_t uyvyRowsAVX512(std::uint8_t* luma, std::uint8_t* cb, std::uint8_t* cr,
                                                        const std::uint8_t* upper, const std::uint8_t* lower,
                                                        std::uint32_t pairs, unsigned below)
{
    const __m512i weight = _mm512_set1_epi16(static_cast<short>(below * (32768 / kFitMapWeightOne)));
    const __m512i even = _mm512_set1_epi16(0x00FF);
    const __m512i bias = _mm512_set1_epi8(static_cast<char>(kUYVYBias));
    const __m512i sort = _mm512_broadcast_i32x4(_mm_setr_epi8(8, 9, 10, 11, 12, 13, 14, 15, 0, 2, 4, 6, 1, 3, 5, 7));
    const __m512i planes = _mm512_setr_epi32(0, 1, 4, 5, 8, 9, 12, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    std::uint32_t k = 0;
    for (; k + 16 <= pairs; k += 16) {
        const __m512i u = _mm512_loadu_si512(upper + 4 * std::size_t{k});
        const __m512i l = _mm512_loadu_si512(lower + 4 * std::size_t{k});
        const __m512i chroma = uyvyMixAVX512(_mm512_and_si512(u, even), _mm512_and_si512(l, even), weight);
        const __m512i lumas = uyvyMixAVX512(_mm512_srli_epi16(u, 8), _mm512_srli_epi16(l, 8), weight);
        const __m512i mixed = _mm512_xor_si512(_mm512_packus_epi16(chroma, lumas), bias);
        const __m512i sorted = _mm512_permutexvar_epi32(planes, _mm512_shuffle_epi8(mixed, sort));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(luma + 2 * std::size_t{k}), _mm512_castsi512_si256(sorted));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cb + k), _mm512_extracti32x4_epi32(sorted, 2));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cr + k), _mm512_extracti32x4_epi32(sorted, 3));
    }
    return k;
}

// One plane's weighed pairs for a 512-bit step: its samples' 64 bytes permuted into pairs, each
// pair times its column's weights.
[[gnu::target("avx512bw,avx512vbmi"), gnu::always_inline]] inline __m512i uyvyWideSumsAVX512(
    const std::uint8_t* plane, const std::uint32_t* step, const std::uint8_t* tables)
{
    const std::uint8_t* table = tables + step[1];
    const __m512i pairs = _mm512_permutexvar_epi8(_mm512_load_si512(table), _mm512_loadu_si512(plane + step[0]));
    return _mm512_maddubs_epi16(_mm512_load_si512(table + 64), pairs);
}

// Thirty-two canvas pixels a step, as uyvyConvertAVX2 converts sixteen.
[[gnu::target("avx512bw,avx512vbmi")]] std::uint32_t uyvyConvertAVX512(std::uint8_t* out, const std::uint8_t* luma,
                                                                      const std::uint8_t* cb, const std::uint8_t* cr,
                                                                      const std::uint32_t* lumaSteps,
                                                                      const std::uint8_t* lumaTables,
                                                                      const std::uint32_t* chromaSteps,
                                                                      const std::uint8_t* chromaTables,
                                                                      std::uint32_t width)
{
    std::uint32_t x = 0;
    for (; x + kUYVYWideColumns <= width; x += kUYVYWideColumns) {
        const std::size_t step = x / kUYVYWideColumns * kUYVYWideStepSize;
        YCbCrArithmetic::fineThirtyTwo(out + 4 * std::size_t{x},
                                       uyvyWideSumsAVX512(luma, lumaSteps + step, lumaTables),
                                       uyvyWideSumsAVX512(cb, chromaSteps + step, chromaTables),
                                       uyvyWideSumsAVX512(cr, chromaSteps + step, chromaTables));
    }
    return x;
}
#ifndef __clang__
#pragma GCC diagnostic pop
#endif
#endif
} // namespace

// None when some thirty-two columns' samples do not lie within 64 bytes (a scale below a half).
void FitMap::SampleColumns::makeWideSteps()
{
    wideSteps.clear();
    wideTables.clear();
    for (std::size_t x = 0; x + kUYVYWideColumns <= indexes.size(); x += kUYVYWideColumns) {
        const std::uint32_t from = indexes[x];
        WideTable table;
        for (std::size_t lane = 0; lane < kUYVYWideColumns; ++lane) {
            const std::size_t column = x + uyvyWideColumn(lane);
            const std::uint32_t at = indexes[column] - from;
            if (at + 1 >= kUYVYPlanePadding) {
                wideSteps.clear();
                wideTables.clear();
                return;
            }
            table.permute[2 * lane] = static_cast<std::uint8_t>(at);
            table.permute[2 * lane + 1] = static_cast<std::uint8_t>(at + 1);
            table.weights[lane] = weights[column];
        }
        const auto same = std::find(wideTables.begin(), wideTables.end(), table);
        const auto index = static_cast<std::uint32_t>(same - wideTables.begin());
        if (same == wideTables.end())
            wideTables.push_back(table);
        wideSteps.insert(wideSteps.end(), {from, index * static_cast<std::uint32_t>(sizeof(WideTable))});
    }
}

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
    for (std::uint32_t x = 0; x < columnWeights.size(); ++x) {
        const std::uint16_t next = columnWeights[x];
        pairWeights_.insert(pairWeights_.end(), 4, static_cast<std::uint16_t>(kFitMapWeightOne - next));
        pairWeights_.insert(pairWeights_.end(), 4, next);
        const auto second = static_cast<std::uint16_t>((next + 1) / 2);
        const auto both = static_cast<std::uint16_t>((kUYVYColumnOne - second) | second << 8);
        luma_.indexes.push_back(columns_[x]);
        luma_.weights.push_back(both);
        // An odd pixel mixes the chroma of its pair with the next pair's; an even one and its
        // neighbour share theirs.
        const bool odd = columns_[x] % 2 != 0;
        chroma_.indexes.push_back(columns_[x] / 2);
        chroma_.weights.push_back(odd ? both : kUYVYColumnOne);
    }
    uyvyWindows(luma_.windows, luma_.sharedWindows, luma_.indexes);
    uyvyWindows(chroma_.windows, chroma_.sharedWindows, chroma_.indexes);
    // Shared windows hold every column a step takes, so their lanes can take them in the order the
    // conversion stores whole; the two planes' lanes must match.
    const bool storedLanes = luma_.sharedWindows && chroma_.sharedWindows;
    for (SampleColumns* plane : {&luma_, &chroma_}) {
        if (storedLanes)
            plane->windows = uyvyWindows(plane->indexes, true, kUYVYStoredLanes);
        plane->laneWeights = uyvyLaneWeights(plane->weights, storedLanes ? kUYVYStoredLanes : kUYVYNaturalLanes);
    }
    luma_.makeWideSteps();
    chroma_.makeWideSteps();
    if (luma_.wideSteps.empty() || chroma_.wideSteps.empty()) {
        for (SampleColumns* plane : {&luma_, &chroma_}) {
            plane->wideSteps.clear();
            plane->wideTables.clear();
        }
    }
}

std::size_t FitMap::scratchSize() const
{
    // BGRA: the mixed row and one pixel past it. '2vuy': the picture's luma, Cb and Cr in bytes.
    return std::max((std::size_t{pictureWidth_} + 1) * 4, uyvyPlaneBytes() / 2);
}

std::size_t FitMap::uyvyPlaneBytes() const
{
    // Each plane a sample past its last and a wide step's bytes past that; a whole number of 16-bit
    // values.
    const std::size_t pairs = (std::size_t{pictureWidth_} + 1) / 2;
    return (2 * pairs + pairs + pairs + 3 * kUYVYPlanePadding + 1) / 2 * 2;
}

bool FitMap::fits(std::uint32_t pictureWidth, std::uint32_t pictureHeight, std::uint32_t canvasWidth,
                  std::uint32_t canvasHeight) const
{
    return pictureWidth == pictureWidth_ && pictureHeight == pictureHeight_ && canvasWidth == canvasWidth_
           && canvasHeight == canvasHeight_;
}

void FitMap::drawRow(std::uint8_t* out, std::uint32_t y, const PixelBuffer& picture, std::uint16_t* scratch) const
{
    const bool uyvy = picture.format() == PixelBuffer::Format::UYVY;
    if (pictureWidth_ == canvasWidth_ && pictureHeight_ == canvasHeight_) {
        if (uyvy)
            PictureKernels::fromUYVY(out, picture.row(y), canvasWidth_);
        else
            std::memcpy(out, picture.row(y), std::size_t{canvasWidth_} * 4);
        return;
    }
    if (y < top_ || y >= bottom_) {
        clearRow(out);
        return;
    }
    // The two rows in plain registers: handed back through memory in pieces, they made a load wait for
    // the row just drawn to leave the store buffer.
    const std::uint32_t first = rows_[y - top_];
    const std::uint8_t* upper = picture.row(std::min(first, pictureHeight_ - 1));
    const std::uint8_t* lower = picture.row(std::min(first + 1, pictureHeight_ - 1));
    if (uyvy)
        drawUYVYRow(out, y, upper, lower, scratch);
    else
        drawRow(out, y, upper, lower, scratch);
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
    const bool avx2 = PictureKernels::hasAVX2();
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

void FitMap::drawUYVYRow(std::uint8_t* out, std::uint32_t y, const std::uint8_t* upper, const std::uint8_t* lower,
                         std::uint16_t* scratch) const
{
    // Vertical pass into the picture's three planes, then per column the horizontal one and BGRA.
    const unsigned below = rowWeights_[y - top_];
    const unsigned above = kFitMapWeightOne - below;
    const std::uint32_t pairs = (pictureWidth_ + 1) / 2;
    const std::uint32_t width = right_ - left_;
    auto* luma = reinterpret_cast<std::uint8_t*>(scratch);
    std::uint8_t* cb = luma + 2 * std::size_t{pairs} + kUYVYPlanePadding;
    std::uint8_t* cr = cb + pairs + kUYVYPlanePadding;
    const bool avx2 = PictureKernels::hasAVX2();
    const bool avx512 = PictureKernels::path() == PictureKernels::Path::avx512;
    std::uint32_t first = 0;
#ifdef PALOMIR_FIT_MAP_AVX2
    if (avx512)
        first = uyvyRowsAVX512(luma, cb, cr, upper, lower, pairs, below);
    if (avx2)
        first += uyvyRowsAVX2(luma + 2 * std::size_t{first}, cb + first, cr + first, upper + 4 * std::size_t{first},
                              lower + 4 * std::size_t{first}, pairs - first, below);
#endif
    uyvyRows(luma, cb, cr, upper, lower, first, pairs, above, below);
    // A sample past the last of each plane, as the last column's pair reads (with no weight).
    luma[pictureWidth_] = luma[pictureWidth_ - 1];
    cb[pairs] = cb[pairs - 1];
    cr[pairs] = cr[pairs - 1];

    std::memset(out, 0, std::size_t{left_} * 4);
    std::uint8_t* covered = out + std::size_t{left_} * 4;
    std::uint32_t done = 0;
#ifdef PALOMIR_FIT_MAP_AVX2
    if (avx512 && !luma_.wideSteps.empty())
        done = uyvyConvertAVX512(covered, luma, cb, cr, luma_.wideSteps.data(), luma_.wideTables.data()->permute,
                                 chroma_.wideSteps.data(), chroma_.wideTables.data()->permute, width);
    if (avx2 && width - done >= 16) {
        // From `done`, a whole number of sixteen columns.
        auto columns = [done](const SampleColumns& columns) {
            return UYVYColumns{columns.indexes.data() + done, columns.laneWeights.data() + done,
                               columns.windows.empty() ? nullptr : columns.windows.data() + done / 16 * kUYVYWindowSize};
        };
        const UYVYConvertAVX2 convert = uyvyConvertAVX2For(uyvyReading(luma_.windows, luma_.sharedWindows),
                                                           uyvyReading(chroma_.windows, chroma_.sharedWindows));
        done += convert(covered + 4 * std::size_t{done}, luma, cb, cr, columns(luma_), columns(chroma_), width - done);
    }
#endif
    // The columns the vector loop left, with its arithmetic.
    for (std::uint32_t x = done; x < width; ++x) {
        YCbCrArithmetic::finePixel(covered + 4 * std::size_t{x}, uyvyColumn(luma, luma_.indexes[x], luma_.weights[x]),
                                   uyvyColumn(cb, chroma_.indexes[x], chroma_.weights[x]),
                                   uyvyColumn(cr, chroma_.indexes[x], chroma_.weights[x]));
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
