#include "Render/PictureKernels.h"

#include "Render/ColourCube.h"
#include "Render/YCbCrArithmetic.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#define PALOMIR_PICTURE_KERNELS_AVX2 1
#include <immintrin.h>
#endif

namespace palomir {

namespace {

using YCbCr = YCbCrArithmetic;

// One pixel from Y', Cb and Cr with six fraction bits.
void ycbcrPixel(std::uint8_t* out, int luma64, int cb64, int cr64)
{
    YCbCr::centredPixel(out, luma64 - YCbCr::kLumaOffset, cb64 - YCbCr::kChromaOffset, cr64 - YCbCr::kChromaOffset);
}

// One pair (or its first pixel alone).
void uyvyPair(std::uint8_t* out, const std::uint8_t* pair, std::uint32_t pixels)
{
    for (std::uint32_t k = 0; k < pixels; ++k)
        ycbcrPixel(out + 4 * k, pair[1 + 2 * k] << YCbCr::kFraction, pair[0] << YCbCr::kFraction,
                   pair[2] << YCbCr::kFraction);
}

#ifdef __SSE2__
// Eight pixels from Y', Cb and Cr in 16-bit lanes with six fraction bits, in pixel order, into 32
// bytes of BGRA.
void ycbcrEight(std::uint8_t* out, __m128i luma, __m128i cb, __m128i cr)
{
    luma = _mm_sub_epi16(luma, _mm_set1_epi16(YCbCr::kLumaOffset));
    cb = _mm_sub_epi16(cb, _mm_set1_epi16(YCbCr::kChromaOffset));
    cr = _mm_sub_epi16(cr, _mm_set1_epi16(YCbCr::kChromaOffset));
    luma = _mm_adds_epi16(_mm_adds_epi16(luma, _mm_mulhi_epi16(luma, _mm_set1_epi16(YCbCr::kLuma))),
                          _mm_set1_epi16(1 << (YCbCr::kFraction - 1)));
    const __m128i blue = _mm_adds_epi16(_mm_slli_epi16(cb, 1), _mm_mulhi_epi16(cb, _mm_set1_epi16(YCbCr::kBlueCb)));
    const __m128i green = _mm_adds_epi16(_mm_sub_epi16(_mm_mulhi_epi16(cb, _mm_set1_epi16(YCbCr::kGreenCb)), cr),
                                         _mm_mulhi_epi16(cr, _mm_set1_epi16(YCbCr::kGreenCr)));
    const __m128i red = _mm_adds_epi16(_mm_add_epi16(cr, _mm_srai_epi16(cr, 1)),
                                       _mm_mulhi_epi16(cr, _mm_set1_epi16(YCbCr::kRedCr)));
    const __m128i b = _mm_srai_epi16(_mm_adds_epi16(luma, blue), YCbCr::kFraction);
    const __m128i g = _mm_srai_epi16(_mm_adds_epi16(luma, green), YCbCr::kFraction);
    const __m128i r = _mm_srai_epi16(_mm_adds_epi16(luma, red), YCbCr::kFraction);
    const __m128i blueGreen = _mm_unpacklo_epi8(_mm_packus_epi16(b, b), _mm_packus_epi16(g, g));
    const __m128i redAlpha = _mm_unpacklo_epi8(_mm_packus_epi16(r, r), _mm_set1_epi8(char(0xFF)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(blueGreen, redAlpha));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi16(blueGreen, redAlpha));
}

// Eight pixels: 16 bytes of '2vuy' into 32 of BGRA, each pair's chroma given to both its pixels.
void uyvyEight(std::uint8_t* out, const std::uint8_t* in)
{
    const __m128i source = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i luma = _mm_slli_epi16(_mm_srli_epi16(source, 8), YCbCr::kFraction);
    const __m128i chroma = _mm_slli_epi16(_mm_and_si128(source, _mm_set1_epi16(0x00FF)), YCbCr::kFraction);
    const __m128i cb
        = _mm_shufflehi_epi16(_mm_shufflelo_epi16(chroma, _MM_SHUFFLE(2, 2, 0, 0)), _MM_SHUFFLE(2, 2, 0, 0));
    const __m128i cr
        = _mm_shufflehi_epi16(_mm_shufflelo_epi16(chroma, _MM_SHUFFLE(3, 3, 1, 1)), _MM_SHUFFLE(3, 3, 1, 1));
    ycbcrEight(out, luma, cb, cr);
}

#endif

// A mix weight in 32768ths, as a rounding high multiply takes it: 1 becomes 32767, which still
// gives the whole difference (d × 32767 / 32768 rounds to d for |d| ≤ 255).
std::int16_t mixWeight(double position)
{
    return static_cast<std::int16_t>(std::min(std::lround(std::clamp(position, 0.0, 1.0) * 32768), 32767L));
}

// from + (to − from) × weight / 32768, rounded halves up: what _mm256_mulhrs_epi16 computes.
std::uint8_t mixChannel(int from, int to, int weight)
{
    return static_cast<std::uint8_t>(from + (((to - from) * weight + 16384) >> 15));
}

void mixRow(std::uint8_t* out, const std::uint8_t* from, const std::uint8_t* to, std::uint32_t bytes, int weight)
{
    for (std::uint32_t i = 0; i < bytes; ++i)
        out[i] = mixChannel(from[i], to[i], weight);
}

void fadeRow(std::uint8_t* row, std::uint32_t pixels, int weight)
{
    for (std::uint32_t i = 0; i < pixels; ++i) {
        std::uint8_t* p = row + 4 * i;
        for (int c = 0; c < 3; ++c)
            p[c] = mixChannel(p[c], 0, weight);
        p[3] = mixChannel(p[3], 255, weight);
    }
}

// The opacity in 256ths.
unsigned overScale(double opacity)
{
    return static_cast<unsigned>(std::lround(std::clamp(opacity, 0.0, 1.0) * 256));
}

// x / 255 rounded, for x ≤ 65535 − 128: (x + 128) × 257 / 65536, what _mm256_mulhi_epu16 computes.
unsigned divide255(unsigned x)
{
    return ((x + 128) * 257) >> 16;
}

void overRow(std::uint8_t* out, const std::uint8_t* top, std::uint32_t pixels, unsigned scale)
{
    for (std::uint32_t i = 0; i < pixels; ++i) {
        std::uint8_t* d = out + 4 * i;
        unsigned s[4];
        for (int c = 0; c < 4; ++c)
            s[c] = (top[4 * i + c] * scale + 128) >> 8;
        for (int c = 0; c < 4; ++c)
            d[c] = static_cast<std::uint8_t>(std::min(s[c] + divide255(d[c] * (255 - s[3])), 255u));
    }
}

#ifdef PALOMIR_PICTURE_KERNELS_AVX2
bool processorHasAVX2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

bool processorHasAVX512()
{
    __builtin_cpu_init();
    return processorHasAVX2() && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi");
}

PictureKernels::Path widestPath()
{
    return processorHasAVX512() ? PictureKernels::Path::avx512
           : processorHasAVX2() ? PictureKernels::Path::avx2
                                : PictureKernels::Path::portable;
}
#endif

std::atomic<PictureKernels::Path>& chosenPath()
{
#ifdef PALOMIR_PICTURE_KERNELS_AVX2
    static std::atomic<PictureKernels::Path> path{widestPath()};
#else
    static std::atomic<PictureKernels::Path> path{PictureKernels::Path::portable};
#endif
    return path;
}

#ifdef PALOMIR_PICTURE_KERNELS_AVX2

// 32 bytes, unaligned.
[[gnu::target("avx2")]] __m256i load32(const std::uint8_t* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

[[gnu::target("avx2")]] void store32(std::uint8_t* p, __m256i value)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), value);
}

// 32 channels: from + mulhrs(to − from, weight) in two halves of 16-bit lanes.
[[gnu::target("avx2")]] __m256i mix32(__m256i from, __m256i to, __m256i weight)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i fromLow = _mm256_unpacklo_epi8(from, zero);
    const __m256i fromHigh = _mm256_unpackhi_epi8(from, zero);
    const __m256i low = _mm256_mulhrs_epi16(_mm256_sub_epi16(_mm256_unpacklo_epi8(to, zero), fromLow), weight);
    const __m256i high = _mm256_mulhrs_epi16(_mm256_sub_epi16(_mm256_unpackhi_epi8(to, zero), fromHigh), weight);
    return _mm256_packus_epi16(_mm256_add_epi16(fromLow, low), _mm256_add_epi16(fromHigh, high));
}

[[gnu::target("avx2")]] void mixRowAVX2(std::uint8_t* out, const std::uint8_t* from, const std::uint8_t* to,
                                        std::uint32_t bytes, int weight)
{
    const __m256i w = _mm256_set1_epi16(static_cast<short>(weight));
    std::uint32_t i = 0;
    for (; i + 32 <= bytes; i += 32)
        store32(out + i, mix32(load32(from + i), load32(to + i), w));
    mixRow(out + i, from + i, to + i, bytes - i, weight);
}

[[gnu::target("avx2")]] void fadeRowAVX2(std::uint8_t* row, std::uint32_t pixels, int weight)
{
    const __m256i w = _mm256_set1_epi16(static_cast<short>(weight));
    const __m256i black = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    std::uint32_t i = 0;
    for (; i + 8 <= pixels; i += 8)
        store32(row + 4 * i, mix32(load32(row + 4 * i), black, w));
    fadeRow(row + 4 * i, pixels - i, weight);
}

// Four pixels in 16-bit lanes over four others: s + (d × (255 − alpha(s)) + 128) × 257 >> 16.
[[gnu::target("avx2")]] __m256i over16(__m256i top, __m256i under)
{
    const __m256i alpha = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(top, 0xFF), 0xFF);
    const __m256i kept = _mm256_mullo_epi16(under, _mm256_sub_epi16(_mm256_set1_epi16(255), alpha));
    return _mm256_add_epi16(
        top, _mm256_mulhi_epu16(_mm256_add_epi16(kept, _mm256_set1_epi16(128)), _mm256_set1_epi16(257)));
}

[[gnu::target("avx2")]] __m256i scale16(__m256i top, __m256i scale)
{
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(top, scale), _mm256_set1_epi16(128)), 8);
}

// Lower thirds are mostly transparent and their boxes opaque: eight transparent pixels leave the
// row as it is and, at full opacity, eight opaque ones replace it, both exactly what the sum gives.
[[gnu::target("avx2")]] void overRowAVX2(std::uint8_t* out, const std::uint8_t* top, std::uint32_t pixels,
                                         unsigned scale)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i factor = _mm256_set1_epi16(static_cast<short>(scale));
    const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    std::uint32_t i = 0;
    for (; i + 8 <= pixels; i += 8) {
        const __m256i t = load32(top + 4 * i);
        if (_mm256_testz_si256(t, t))
            continue;
        if (scale == 256 && _mm256_testc_si256(t, opaque)) {
            store32(out + 4 * i, t);
            continue;
        }
        const __m256i d = load32(out + 4 * i);
        __m256i low = _mm256_unpacklo_epi8(t, zero);
        __m256i high = _mm256_unpackhi_epi8(t, zero);
        if (scale != 256) {
            low = scale16(low, factor);
            high = scale16(high, factor);
        }
        low = over16(low, _mm256_unpacklo_epi8(d, zero));
        high = over16(high, _mm256_unpackhi_epi8(d, zero));
        store32(out + 4 * i, _mm256_packus_epi16(low, high));
    }
    overRow(out + 4 * i, top + 4 * i, pixels - i, scale);
}

// Stills are mostly runs of one colour (a green screen, a flat band): eight pixels equal to the one
// before them take its keyed value at once; the cube keys the others.
[[gnu::target("avx2")]] void keyRowAVX2(std::uint8_t* keyed, const std::uint8_t* still, std::uint32_t pixels,
                                        const ColourCube& cube)
{
    std::uint32_t i = 0;
    for (; i + 8 <= pixels; i += 8) {
        if (i > 0) {
            std::uint32_t last;
            std::memcpy(&last, still + 4 * i - 4, 4);
            const __m256i run = _mm256_set1_epi32(static_cast<int>(last));
            if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(load32(still + 4 * i), run)) == -1) {
                std::uint32_t result;
                std::memcpy(&result, keyed + 4 * i - 4, 4);
                store32(keyed + 4 * i, _mm256_set1_epi32(static_cast<int>(result)));
                continue;
            }
        }
        cube.apply(keyed + 4 * i, still + 4 * i, 8);
    }
    cube.apply(keyed + 4 * i, still + 4 * i, pixels - i);
}

// Per 128-bit lane of '2vuy' bytes, the byte shuffle that puts the chroma of pairs 0–3 (from byte
// `first`, then every fourth: Cb from 0, Cr from 2) in the high byte of each pixel's 16-bit lane,
// the low byte zero.
__m128i uyvyChromaShuffle(char first)
{
    constexpr char none = -128;
    return _mm_setr_epi8(none, first, none, first, none, char(first + 4), none, char(first + 4), none, char(first + 8),
                         none, char(first + 8), none, char(first + 12), none, char(first + 12));
}

// Sixteen '2vuy' pixels whose chroma bytes are flipped to signed: Y' times 64 by a byte multiply-add
// (chroma weighed 0), and Cb and Cr less 128 shuffled into high bytes (times 256) and shifted down
// to six fraction bits.
[[gnu::target("avx2")]] void uyvySixteen(std::uint8_t* out, const std::uint8_t* in)
{
    const __m256i source = _mm256_xor_si256(load32(in), _mm256_set1_epi16(0x0080));
    const __m256i luma = _mm256_maddubs_epi16(source, _mm256_set1_epi16(1 << (8 + YCbCr::kFraction)));
    const __m256i cb = _mm256_shuffle_epi8(source, _mm256_broadcastsi128_si256(uyvyChromaShuffle(0)));
    const __m256i cr = _mm256_shuffle_epi8(source, _mm256_broadcastsi128_si256(uyvyChromaShuffle(2)));
    YCbCr::centredSixteen(out, _mm256_sub_epi16(luma, _mm256_set1_epi16(YCbCr::kLumaOffset)),
                          _mm256_srai_epi16(cb, 8 - YCbCr::kFraction), _mm256_srai_epi16(cr, 8 - YCbCr::kFraction));
}

[[gnu::target("avx2")]] std::uint32_t uyvyRowAVX2(std::uint8_t* out, const std::uint8_t* uyvy, std::uint32_t pixels)
{
    std::uint32_t i = 0;
    for (; i + 16 <= pixels; i += 16)
        uyvySixteen(out + 4 * i, uyvy + 2 * i);
    return i;
}

// GCC 12's AVX-512 intrinsics start their results from a deliberately undefined register, which
// its own uninitialised-use warnings then flag wherever they are inlined.
#ifndef __clang__
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// Thirty-two pixels as uyvySixteen converts sixteen; the source's 8-byte groups of four pixels are
// first put in the order YCbCrArithmetic::thirtyTwo stores whole (each pair keeps its chroma).
[[gnu::target("avx512bw")]] void uyvyThirtyTwo(std::uint8_t* out, const std::uint8_t* in)
{
    const __m512i source = _mm512_xor_si512(
        _mm512_permutexvar_epi64(_mm512_setr_epi64(0, 4, 1, 5, 2, 6, 3, 7), _mm512_loadu_si512(in)),
        _mm512_set1_epi16(0x0080));
    const __m512i luma = _mm512_maddubs_epi16(source, _mm512_set1_epi16(1 << (8 + YCbCr::kFraction)));
    const __m512i cb = _mm512_shuffle_epi8(source, _mm512_broadcast_i32x4(uyvyChromaShuffle(0)));
    const __m512i cr = _mm512_shuffle_epi8(source, _mm512_broadcast_i32x4(uyvyChromaShuffle(2)));
    YCbCr::centredThirtyTwo(out, _mm512_sub_epi16(luma, _mm512_set1_epi16(YCbCr::kLumaOffset)),
                            _mm512_srai_epi16(cb, 8 - YCbCr::kFraction), _mm512_srai_epi16(cr, 8 - YCbCr::kFraction));
}

[[gnu::target("avx512bw")]] std::uint32_t uyvyRowAVX512(std::uint8_t* out, const std::uint8_t* uyvy,
                                                       std::uint32_t pixels)
{
    std::uint32_t i = 0;
    for (; i + 32 <= pixels; i += 32)
        uyvyThirtyTwo(out + 4 * i, uyvy + 2 * i);
    return i;
}
#ifndef __clang__
#pragma GCC diagnostic pop
#endif
#endif

} // namespace

PictureKernels::Path PictureKernels::path()
{
    return chosenPath().load(std::memory_order_relaxed);
}

bool PictureKernels::hasAVX2()
{
    return path() != Path::portable;
}

bool PictureKernels::usePath(Path path)
{
#ifdef PALOMIR_PICTURE_KERNELS_AVX2
    if ((path == Path::avx2 && !processorHasAVX2()) || (path == Path::avx512 && !processorHasAVX512()))
        return false;
#else
    if (path != Path::portable)
        return false;
#endif
    chosenPath().store(path, std::memory_order_relaxed);
    return true;
}

void PictureKernels::fill(std::uint8_t* row, std::uint32_t pixels, std::uint8_t b, std::uint8_t g, std::uint8_t r,
                          std::uint8_t a)
{
    for (std::uint32_t i = 0; i < pixels; ++i) {
        row[4 * i] = b;
        row[4 * i + 1] = g;
        row[4 * i + 2] = r;
        row[4 * i + 3] = a;
    }
}

void PictureKernels::dissolve(std::uint8_t* out, const std::uint8_t* from, const std::uint8_t* to,
                              std::uint32_t pixels, double position)
{
    const int weight = mixWeight(position);
#ifdef PALOMIR_PICTURE_KERNELS_AVX2
    if (hasAVX2())
        return mixRowAVX2(out, from, to, pixels * 4, weight);
#endif
    mixRow(out, from, to, pixels * 4, weight);
}

void PictureKernels::fade(std::uint8_t* row, std::uint32_t pixels, double opacity)
{
    const int weight = mixWeight(opacity);
#ifdef PALOMIR_PICTURE_KERNELS_AVX2
    if (hasAVX2())
        return fadeRowAVX2(row, pixels, weight);
#endif
    fadeRow(row, pixels, weight);
}

void PictureKernels::sourceOver(std::uint8_t* out, const std::uint8_t* top, std::uint32_t pixels, double opacity)
{
    const unsigned scale = overScale(opacity);
#ifdef PALOMIR_PICTURE_KERNELS_AVX2
    if (hasAVX2())
        return overRowAVX2(out, top, pixels, scale);
#endif
    overRow(out, top, pixels, scale);
}

void PictureKernels::keyOver(std::uint8_t* out, std::uint8_t* keyed, const std::uint8_t* still, std::uint32_t pixels,
                             const ColourCube& cube, double opacity)
{
#ifdef PALOMIR_PICTURE_KERNELS_AVX2
    if (hasAVX2())
        keyRowAVX2(keyed, still, pixels, cube);
    else
#endif
        cube.apply(keyed, still, pixels);
    sourceOver(out, keyed, pixels, opacity);
}

void PictureKernels::premultiply(std::uint8_t* row, std::uint32_t pixels)
{
    for (std::uint32_t i = 0; i < pixels; ++i) {
        std::uint8_t* p = row + 4 * i;
        const unsigned a = p[3];
        for (int c = 0; c < 3; ++c)
            p[c] = static_cast<std::uint8_t>((p[c] * a + 127) / 255);
    }
}

void PictureKernels::fromUYVY(std::uint8_t* out, const std::uint8_t* uyvy, std::uint32_t pixels)
{
    std::uint32_t i = 0;
#ifdef PALOMIR_PICTURE_KERNELS_AVX2
    if (path() == Path::avx512)
        i = uyvyRowAVX512(out, uyvy, pixels);
    if (hasAVX2())
        i += uyvyRowAVX2(out + 4 * i, uyvy + 2 * i, pixels - i);
#endif
#ifdef __SSE2__
    for (; i + 8 <= pixels; i += 8)
        uyvyEight(out + 4 * i, uyvy + 2 * i);
#endif
    for (; i < pixels; i += 2)
        uyvyPair(out + 4 * i, uyvy + 2 * i, std::min(2u, pixels - i));
}

} // namespace palomir
