#pragma once

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace palomir {

// BT.601 video range to BGRA in 16-bit fixed point with six fraction bits, as the picture kernels
// convert '2vuy' rows and the '2vuy' fit converts the samples it has just scaled, still in registers.
// The coefficients are split into whole parts (shifts) and Q16 fractions below one half, the range a
// signed 16-bit high multiply takes: Y' × 1.164383, Cr × 1.596027 (R), Cb × 0.391762 and
// Cr × 0.812968 (G), Cb × 2.017232 (B).
struct YCbCrArithmetic {
    static constexpr int kFraction = 6;
    static constexpr std::int16_t kLumaOffset = 16 << kFraction;
    static constexpr std::int16_t kChromaOffset = 128 << kFraction;
    static constexpr std::int16_t kLuma = 10773;     // 0.164383
    static constexpr std::int16_t kRedCr = 6293;     // 0.096027 (+ 1.5)
    static constexpr std::int16_t kGreenCb = -25674; // −0.391762
    static constexpr std::int16_t kGreenCr = 12257;  // 0.187032 (− 1)
    static constexpr std::int16_t kBlueCb = 1129;    // 0.017232 (+ 2)

#if defined(__x86_64__) || defined(__i386__)
    // Sixteen pixels from Y' − 16, Cb − 128 and Cr − 128 in 16-bit lanes with six fraction bits, in
    // pixel order, into 64 bytes of opaque BGRA.
    [[gnu::target("avx2"), gnu::always_inline]] static inline void centredSixteen(std::uint8_t* out, __m256i luma,
                                                                                 __m256i cb, __m256i cr)
    {
        luma = _mm256_adds_epi16(_mm256_adds_epi16(luma, _mm256_mulhi_epi16(luma, _mm256_set1_epi16(kLuma))),
                                 _mm256_set1_epi16(1 << (kFraction - 1)));
        const __m256i blue
            = _mm256_adds_epi16(_mm256_slli_epi16(cb, 1), _mm256_mulhi_epi16(cb, _mm256_set1_epi16(kBlueCb)));
        const __m256i green = _mm256_adds_epi16(_mm256_sub_epi16(_mm256_mulhi_epi16(cb, _mm256_set1_epi16(kGreenCb)), cr),
                                                _mm256_mulhi_epi16(cr, _mm256_set1_epi16(kGreenCr)));
        const __m256i red = _mm256_adds_epi16(_mm256_add_epi16(cr, _mm256_srai_epi16(cr, 1)),
                                              _mm256_mulhi_epi16(cr, _mm256_set1_epi16(kRedCr)));
        const __m256i b = _mm256_srai_epi16(_mm256_adds_epi16(luma, blue), kFraction);
        const __m256i g = _mm256_srai_epi16(_mm256_adds_epi16(luma, green), kFraction);
        const __m256i r = _mm256_srai_epi16(_mm256_adds_epi16(luma, red), kFraction);
        const __m256i blueGreen = _mm256_unpacklo_epi8(_mm256_packus_epi16(b, b), _mm256_packus_epi16(g, g));
        const __m256i redAlpha = _mm256_unpacklo_epi8(_mm256_packus_epi16(r, r), _mm256_set1_epi8(char(0xFF)));
        // Each 128-bit half holds eight pixels: the low unpack its first four, the high its last four,
        // stored a half at a time (a store takes a high half with no shuffle).
        const __m256i first = _mm256_unpacklo_epi16(blueGreen, redAlpha);
        const __m256i second = _mm256_unpackhi_epi16(blueGreen, redAlpha);
        _mm256_storeu2_m128i(reinterpret_cast<__m128i*>(out + 32), reinterpret_cast<__m128i*>(out), first);
        _mm256_storeu2_m128i(reinterpret_cast<__m128i*>(out + 48), reinterpret_cast<__m128i*>(out + 16), second);
    }

    // The same from Y', Cb and Cr with six fraction bits.
    [[gnu::target("avx2"), gnu::always_inline]] static inline void sixteen(std::uint8_t* out, __m256i luma, __m256i cb,
                                                                          __m256i cr)
    {
        const __m256i chroma = _mm256_set1_epi16(kChromaOffset);
        centredSixteen(out, _mm256_sub_epi16(luma, _mm256_set1_epi16(kLumaOffset)), _mm256_sub_epi16(cb, chroma),
                       _mm256_sub_epi16(cr, chroma));
    }
#endif
};

} // namespace palomir
