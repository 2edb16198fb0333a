#pragma once

#include <cmath>
#include <cstdint>

namespace palomir {

// The programme's limiter: samples up to 0.9 in magnitude pass unchanged, larger ones bend smoothly
// toward 1 and never beyond. Single precision throughout, so the knee's width is 1 − 0.9 as a float
// (0.10000002), as the clip mix and the source lanes have always worked it out.
inline float softClip(float x)
{
    constexpr float knee = 0.9f;
    constexpr float width = 1.0f - knee;
    const float magnitude = std::fabs(x);
    if (!(magnitude > knee))
        return x;
    return std::copysign(knee + width * std::tanh((magnitude - knee) / width), x);
}

inline void softClip(float* samples, std::uint32_t frames)
{
    for (std::uint32_t i = 0; i < frames; ++i)
        samples[i] = softClip(samples[i]);
}

} // namespace palomir
