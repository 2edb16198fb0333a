#include "Render/PictureKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace palomir {

namespace {

// BT.601 video range in 16-bit fixed point with six fraction bits. The coefficients are split into
// whole parts (shifts) and Q16 fractions below one half, the range a signed 16-bit high multiply
// takes: Y' × 1.164383, Cr × 1.596027 (R), Cb × 0.391762 and Cr × 0.812968 (G), Cb × 2.017232 (B).
constexpr int kUYVYFraction = 6;
constexpr std::int16_t kUYVYLuma = 10773;      // 0.164383
constexpr std::int16_t kUYVYRedCr = 6293;      // 0.096027 (+ 1.5)
constexpr std::int16_t kUYVYGreenCb = -25674;  // −0.391762
constexpr std::int16_t kUYVYGreenCr = 12257;   // 0.187032 (− 1)
constexpr std::int16_t kUYVYBlueCb = 1129;     // 0.017232 (+ 2)

std::int16_t uyvySaturate(int value)
{
    return static_cast<std::int16_t>(std::clamp(value, -32768, 32767));
}

std::int16_t uyvyHighMultiply(std::int16_t a, std::int16_t b)
{
    return static_cast<std::int16_t>((std::int32_t{a} * b) >> 16);
}

std::uint8_t uyvyChannel(std::int16_t value)
{
    return static_cast<std::uint8_t>(std::clamp(value >> kUYVYFraction, 0, 255));
}

// One pair (or its first pixel alone), with the vector loop's arithmetic step for step, so a row's
// tail matches its body exactly.
void uyvyPair(std::uint8_t* out, const std::uint8_t* pair, std::uint32_t pixels)
{
    const auto cb = static_cast<std::int16_t>((pair[0] - 128) << kUYVYFraction);
    const auto cr = static_cast<std::int16_t>((pair[2] - 128) << kUYVYFraction);
    const std::int16_t blue = uyvySaturate(cb * 2 + uyvyHighMultiply(cb, kUYVYBlueCb));
    const std::int16_t green = uyvySaturate(uyvyHighMultiply(cb, kUYVYGreenCb) - cr + uyvyHighMultiply(cr, kUYVYGreenCr));
    const std::int16_t red = uyvySaturate(cr + (cr >> 1) + uyvyHighMultiply(cr, kUYVYRedCr));
    for (std::uint32_t k = 0; k < pixels; ++k) {
        auto luma = static_cast<std::int16_t>((pair[1 + 2 * k] - 16) << kUYVYFraction);
        luma = uyvySaturate(luma + uyvyHighMultiply(luma, kUYVYLuma) + (1 << (kUYVYFraction - 1)));
        out[4 * k] = uyvyChannel(uyvySaturate(luma + blue));
        out[4 * k + 1] = uyvyChannel(uyvySaturate(luma + green));
        out[4 * k + 2] = uyvyChannel(uyvySaturate(luma + red));
        out[4 * k + 3] = 255;
    }
}

#ifdef __SSE2__
// Eight pixels: 16 bytes of '2vuy' into 32 of BGRA.
void uyvyEight(std::uint8_t* out, const std::uint8_t* in)
{
    const __m128i source = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i luma16 = _mm_set1_epi16(16 << kUYVYFraction);
    const __m128i chroma128 = _mm_set1_epi16(128 << kUYVYFraction);
    __m128i luma = _mm_sub_epi16(_mm_slli_epi16(_mm_srli_epi16(source, 8), kUYVYFraction), luma16);
    const __m128i chroma
        = _mm_sub_epi16(_mm_slli_epi16(_mm_and_si128(source, _mm_set1_epi16(0x00FF)), kUYVYFraction), chroma128);
    const __m128i cb = _mm_shufflehi_epi16(_mm_shufflelo_epi16(chroma, _MM_SHUFFLE(2, 2, 0, 0)), _MM_SHUFFLE(2, 2, 0, 0));
    const __m128i cr = _mm_shufflehi_epi16(_mm_shufflelo_epi16(chroma, _MM_SHUFFLE(3, 3, 1, 1)), _MM_SHUFFLE(3, 3, 1, 1));
    luma = _mm_adds_epi16(_mm_adds_epi16(luma, _mm_mulhi_epi16(luma, _mm_set1_epi16(kUYVYLuma))),
                          _mm_set1_epi16(1 << (kUYVYFraction - 1)));
    const __m128i blue = _mm_adds_epi16(_mm_slli_epi16(cb, 1), _mm_mulhi_epi16(cb, _mm_set1_epi16(kUYVYBlueCb)));
    const __m128i green = _mm_adds_epi16(_mm_sub_epi16(_mm_mulhi_epi16(cb, _mm_set1_epi16(kUYVYGreenCb)), cr),
                                         _mm_mulhi_epi16(cr, _mm_set1_epi16(kUYVYGreenCr)));
    const __m128i red = _mm_adds_epi16(_mm_add_epi16(cr, _mm_srai_epi16(cr, 1)),
                                       _mm_mulhi_epi16(cr, _mm_set1_epi16(kUYVYRedCr)));
    const __m128i b = _mm_srai_epi16(_mm_adds_epi16(luma, blue), kUYVYFraction);
    const __m128i g = _mm_srai_epi16(_mm_adds_epi16(luma, green), kUYVYFraction);
    const __m128i r = _mm_srai_epi16(_mm_adds_epi16(luma, red), kUYVYFraction);
    const __m128i blueGreen = _mm_unpacklo_epi8(_mm_packus_epi16(b, b), _mm_packus_epi16(g, g));
    const __m128i redAlpha = _mm_unpacklo_epi8(_mm_packus_epi16(r, r), _mm_set1_epi8(char(0xFF)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(blueGreen, redAlpha));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi16(blueGreen, redAlpha));
}
#endif

} // namespace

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
    // Float keeps every result within half a step of the exact mix, which integer weights of 8 bits
    // would not (a dissolve and a fade are checked against ffmpeg's to one step).
    const float t = static_cast<float>(std::clamp(position, 0.0, 1.0));
    const std::uint32_t channels = pixels * 4;
    for (std::uint32_t i = 0; i < channels; ++i) {
        float a = from[i];
        float b = to[i];
        out[i] = static_cast<std::uint8_t>(a + (b - a) * t + 0.5f);
    }
}

void PictureKernels::sourceOver(std::uint8_t* out, const std::uint8_t* top, std::uint32_t pixels, double opacity)
{
    // Four pixels at a time in 16-bit lanes: every product fits (255 × 256), and x / 255 is rounded
    // exactly as (x + 128 + ((x + 128) >> 8)) >> 8.
    using Bytes = std::uint8_t __attribute__((vector_size(16)));
    using Lanes = std::uint16_t __attribute__((vector_size(32)));
    const auto scale = static_cast<std::uint16_t>(std::lround(std::clamp(opacity, 0.0, 1.0) * 256));
    auto over = [scale](Bytes topBytes, Bytes underBytes) {
        Lanes s = __builtin_convertvector(topBytes, Lanes);
        Lanes d = __builtin_convertvector(underBytes, Lanes);
        s = (s * scale + 128) >> 8;
        Lanes alpha = __builtin_shufflevector(s, s, 3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15);
        Lanes kept = d * (255 - alpha) + 128;
        kept = (kept + (kept >> 8)) >> 8;
        return __builtin_convertvector(s + kept, Bytes);
    };
    std::uint32_t i = 0;
    for (; i + 4 <= pixels; i += 4) {
        Bytes t, d;
        std::memcpy(&t, top + 4 * i, sizeof t);
        std::memcpy(&d, out + 4 * i, sizeof d);
        d = over(t, d);
        std::memcpy(out + 4 * i, &d, sizeof d);
    }
    if (i < pixels) {
        Bytes t{}, d{};
        std::size_t rest = std::size_t{pixels - i} * 4;
        std::memcpy(&t, top + 4 * i, rest);
        std::memcpy(&d, out + 4 * i, rest);
        d = over(t, d);
        std::memcpy(out + 4 * i, &d, rest);
    }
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
#ifdef __SSE2__
    for (; i + 8 <= pixels; i += 8)
        uyvyEight(out + 4 * i, uyvy + 2 * i);
#endif
    for (; i < pixels; i += 2)
        uyvyPair(out + 4 * i, uyvy + 2 * i, std::min(2u, pixels - i));
}

} // namespace palomir
