/*
 * Splits packed Cb Y Cr Y rows into three planes of 16-bit samples. For each row the vector loop,
 * where SSE2 is available, takes groups of eight pixel pairs and returns how many pairs it did.
 * The scalar loop carries on from that pair, so both must give the same values.
 */
#include "Writer/UYVYUnpack.h"

#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace palomir {

namespace {

// Multiplies by four: 16 becomes 64, 235 becomes 940 and 255 becomes 1020.
constexpr int kWidening = 2; // 8-bit samples into the top of 10

// Strides count bytes but the samples have 16 bits, so adding a stride to the pointer itself would
// move twice as far.
template <typename T>
T* advance(T* row, std::size_t bytes)
{
    using Byte = std::conditional_t<std::is_const_v<T>, const std::uint8_t, std::uint8_t>;
    return reinterpret_cast<T*>(reinterpret_cast<Byte*>(row) + bytes);
}

// Pixel pairs from `pair` to the end of the row, one at a time.
void unpackPairs(const std::uint8_t* in, std::uint32_t pair, std::uint32_t pairs, std::uint16_t* luma,
                 std::uint16_t* blue, std::uint16_t* red)
{
    for (; pair < pairs; ++pair) {
        const std::uint8_t* quad = in + 4 * std::size_t(pair);
        blue[pair] = std::uint16_t(quad[0] << kWidening);
        luma[2 * pair] = std::uint16_t(quad[1] << kWidening);
        red[pair] = std::uint16_t(quad[2] << kWidening);
        luma[2 * pair + 1] = std::uint16_t(quad[3] << kWidening);
    }
}

#if defined(__SSE2__)
constexpr std::uint32_t kPairsPerStep = 8; // 32 bytes in, 16 luma and 8 of each chroma out

// Cb0 Cr0 Cb1 Cr1 Cb2 Cr2 Cb3 Cr3 (16-bit lanes) into Cb0..Cb3 Cr0..Cr3.
__m128i separateChroma(__m128i chroma)
{
    // Each shuffle swaps the middle two of four: the low half becomes Cb0 Cb1 Cr0 Cr1, the high
    // half Cb2 Cb3 Cr2 Cr3, and swapping the middle 32-bit lanes then puts every Cb before every
    // Cr.
    chroma = _mm_shufflelo_epi16(chroma, _MM_SHUFFLE(3, 1, 2, 0));
    chroma = _mm_shufflehi_epi16(chroma, _MM_SHUFFLE(3, 1, 2, 0));
    return _mm_shuffle_epi32(chroma, _MM_SHUFFLE(3, 1, 2, 0));
}

std::uint32_t unpackSteps(const std::uint8_t* in, std::uint32_t pairs, std::uint16_t* luma, std::uint16_t* blue,
                          std::uint16_t* red)
{
    // In little-endian 16-bit lanes chroma is the low byte and luma the high one: this mask keeps
    // chroma, a right shift by eight keeps luma.
    const __m128i lowBytes = _mm_set1_epi16(0x00FF);
    std::uint32_t pair = 0;
    // Runs only while a full step fits, so no load or store passes the row's pairs: of 10 pairs it
    // does 8 and leaves 2.
    for (; pair + kPairsPerStep <= pairs; pair += kPairsPerStep) {
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * std::size_t(pair)));
        const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * std::size_t(pair) + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(luma + 2 * pair), _mm_slli_epi16(_mm_srli_epi16(first, 8), kWidening));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(luma + 2 * pair + 8),
                         _mm_slli_epi16(_mm_srli_epi16(second, 8), kWidening));
        const __m128i a = separateChroma(_mm_slli_epi16(_mm_and_si128(first, lowBytes), kWidening));
        const __m128i b = separateChroma(_mm_slli_epi16(_mm_and_si128(second, lowBytes), kWidening));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(blue + pair), _mm_unpacklo_epi64(a, b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(red + pair), _mm_unpackhi_epi64(a, b));
    }
    return pair;
}
#else
std::uint32_t unpackSteps(const std::uint8_t*, std::uint32_t, std::uint16_t*, std::uint16_t*, std::uint16_t*)
{
    return 0;
}
#endif

} // namespace

void UYVYUnpack::toPlanar10(const std::uint8_t* source, std::size_t sourceStride, std::uint32_t width,
                            std::uint32_t height, const Planes& planes)
{
    const std::uint32_t pairs = width / 2;
    std::uint16_t* luma = planes.luma;
    std::uint16_t* blue = planes.blue;
    std::uint16_t* red = planes.red;
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint32_t done = unpackSteps(source, pairs, luma, blue, red);
        unpackPairs(source, done, pairs, luma, blue, red);
        // Rows advance by their strides, not by the width, since each plane may carry its own
        // padding.
        source += sourceStride;
        luma = advance(luma, planes.lumaStride);
        blue = advance(blue, planes.blueStride);
        red = advance(red, planes.redStride);
    }
}

} // namespace palomir
