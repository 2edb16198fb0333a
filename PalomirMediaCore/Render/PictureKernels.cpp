#include "Render/PictureKernels.h"

#include <algorithm>

namespace palomir {

namespace {

// Float arithmetic keeps every result within half a step of the exact value, which integer weights
// of 8 bits would not; the compiler vectorises these loops four or more channels at a time.
inline std::uint8_t pictureKernelsRound(float value)
{
    return static_cast<std::uint8_t>(std::clamp(value + 0.5f, 0.0f, 255.0f));
}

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
    const float k = static_cast<float>(std::clamp(opacity, 0.0, 1.0));
    const float keep = k / 255.0f;
    for (std::uint32_t i = 0; i < pixels; ++i) {
        const std::uint8_t* s = top + 4 * i;
        std::uint8_t* d = out + 4 * i;
        const float under = 1.0f - s[3] * keep;
        for (int c = 0; c < 4; ++c)
            d[c] = pictureKernelsRound(s[c] * k + d[c] * under);
    }
}

void PictureKernels::fadeToBlack(std::uint8_t* row, std::uint32_t pixels, double opacity)
{
    const float f = static_cast<float>(std::clamp(opacity, 0.0, 1.0));
    const float keep = 1.0f - f;
    const float black[4] = {0, 0, 0, 255.0f * f};
    for (std::uint32_t i = 0; i < pixels; ++i)
        for (int c = 0; c < 4; ++c)
            row[4 * i + c] = static_cast<std::uint8_t>(row[4 * i + c] * keep + black[c] + 0.5f);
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
