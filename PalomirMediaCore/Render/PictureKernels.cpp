#include "Render/PictureKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace palomir {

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

} // namespace palomir
