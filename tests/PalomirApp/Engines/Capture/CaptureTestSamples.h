/*
 * Builds CaptureAudioSample values from plain numbers, so that a test can state a sample's exact
 * content. Both builders fill in the format, derive the frame count from the data and pack the
 * values with bytesOf(); they differ in the number of buffers.
 */
#pragma once

// Hand-made capture sound samples for the device-session tests.

#include "Engines/Capture/CaptureAudioSample.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace palomir::test {

template <typename Sample>
std::vector<std::uint8_t> bytesOf(const std::vector<Sample>& samples)
{
    std::vector<std::uint8_t> bytes(samples.size() * sizeof(Sample));
    // An empty vector may return a null data(), which memcpy must not be given even for zero
    // bytes.
    if (!bytes.empty())
        std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

// One interleaved buffer holding `samples` (channel order within each frame).
template <typename Sample>
CaptureAudioSample interleavedSample(bool isFloat, std::uint32_t bits, std::uint32_t channels,
                                     const std::vector<Sample>& samples, double rate = 48000)
{
    CaptureAudioSample sample;
    sample.format = CaptureAudioSample::Format {rate, isFloat, bits, channels, true};
    // Counts whole frames: five values in two channels give 2. The test for zero keeps the
    // division defined.
    sample.frameCount = channels == 0 ? 0 : static_cast<std::uint32_t>(samples.size() / channels);
    sample.buffers.push_back({channels, bytesOf(samples)});
    return sample;
}

// One buffer per channel.
inline CaptureAudioSample planarFloatSample(const std::vector<std::vector<float>>& planes, double rate = 48000)
{
    CaptureAudioSample sample;
    sample.format = CaptureAudioSample::Format {rate, true, 32, static_cast<std::uint32_t>(planes.size()), false};
    // The first plane alone sets the count, so the planes should be equally long.
    sample.frameCount = planes.empty() ? 0 : static_cast<std::uint32_t>(planes[0].size());
    for (const auto& plane : planes)
        sample.buffers.push_back({1, bytesOf(plane)});
    return sample;
}

} // namespace palomir::test
