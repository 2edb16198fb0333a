#pragma once

// Planar float test signals and their measures, for the programme audio tests and benchmarks.
// Header only: users link the media core's audio target themselves.

#include "Audio/PCMBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace palomir::test {

// One planar float buffer whose channel c holds values[c] in every frame.
inline PCMBufferRef constantBuffer(double rate, const std::vector<float>& values, std::uint32_t frames)
{
    auto buffer = PCMBuffer::makeFloat(rate, static_cast<int>(values.size()), frames);
    buffer->setFrameLength(frames);
    for (std::size_t c = 0; c < values.size(); ++c)
        std::fill_n(buffer->floatChannel(static_cast<int>(c)), frames, values[c]);
    return buffer;
}

// Frames firstFrame … firstFrame + frames − 1 of a sine at `frequency`, the same on every channel.
inline PCMBufferRef sineBuffer(double rate, int channels, double frequency, float amplitude, std::int64_t firstFrame,
                               std::uint32_t frames)
{
    auto buffer = PCMBuffer::makeFloat(rate, channels, frames);
    buffer->setFrameLength(frames);
    for (int c = 0; c < channels; ++c)
        for (std::uint32_t i = 0; i < frames; ++i)
            buffer->floatChannel(c)[i] = amplitude
                * static_cast<float>(std::sin(2 * std::numbers::pi * frequency * static_cast<double>(firstFrame + i)
                                              / rate));
    return buffer;
}

inline void appendChannel(std::vector<float>& samples, const PCMBuffer& buffer, int channel)
{
    const float* from = buffer.floatChannel(channel);
    samples.insert(samples.end(), from, from + buffer.frameLength());
}

// The frequency of a sine from its rising zero crossings (interpolated between samples), first to last.
inline double zeroCrossingFrequency(const std::vector<float>& samples, double rate)
{
    double first = -1;
    double last = -1;
    int crossings = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            const double at = static_cast<double>(i - 1) + samples[i - 1] / (samples[i - 1] - samples[i]);
            if (first < 0)
                first = at;
            last = at;
            ++crossings;
        }
    }
    return crossings < 2 ? 0 : (crossings - 1) * rate / (last - first);
}

// The largest difference between neighbouring samples from `from` on.
inline float largestStep(const std::vector<float>& samples, std::size_t from)
{
    float step = 0;
    for (std::size_t i = std::max<std::size_t>(from, 1); i < samples.size(); ++i)
        step = std::max(step, std::fabs(samples[i] - samples[i - 1]));
    return step;
}

} // namespace palomir::test
