/*
 * Converts buffers of constant level, in various rates, sample formats, layouts and channel
 * counts, to 48 kHz stereo planar float and checks length and level. A constant level survives
 * rate conversion, so one sample from the middle of the output can be compared directly with the
 * value that filled wrote. A second test covers input formats refused when the resampler is made,
 * and a buffer refused at conversion because it does not match the format agreed on.
 */
#include "Audio/AudioResampler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace palomir;

namespace {

// A tenth of a second at 48 kHz; at 16 kHz the same count lasts 0.3 s and becomes 14400 frames.
constexpr std::uint32_t kFrames = 4800;

// Channel c of every frame holds `values[c]` in the buffer's own sample format.
PCMBufferRef filled(double rate, PCMFormat format, bool interleaved, const std::vector<double>& values)
{
    const int channels = static_cast<int>(values.size());
    auto buffer = PCMBuffer::make(rate, channels, format, interleaved, kFrames);
    buffer->setFrameLength(kFrames);
    for (std::uint32_t f = 0; f < kFrames; ++f) {
        for (int c = 0; c < channels; ++c) {
            const int plane = interleaved ? 0 : c;
            // Interleaved stereo keeps frame 2, channel 1 at sample 2 * 2 + 1 = 5 of plane 0;
            // planar keeps it at sample 2 of plane 1.
            const std::size_t index = interleaved ? static_cast<std::size_t>(f) * channels + c : f;
            // Planes are addressed in bytes, so the sample index is scaled: index 5 of 16-bit
            // sound starts at byte 10.
            std::uint8_t* at = buffer->plane(plane) + index * buffer->bytesPerSample();
            const double v = values[static_cast<std::size_t>(c)];
            switch (format) {
            case PCMFormat::float32: {
                const float s = static_cast<float>(v);
                // Copying the bytes avoids writing through a cast pointer, which would rest on
                // alignment and aliasing assumptions.
                std::memcpy(at, &s, sizeof s);
                break;
            }
            case PCMFormat::float64:
                std::memcpy(at, &v, sizeof v);
                break;
            case PCMFormat::int16: {
                // Full scale is 32768, so 0.5 becomes 16384. Values must stay below 1.0, since
                // 32768 itself does not fit in 16 bits.
                const auto s = static_cast<std::int16_t>(v * 32768);
                std::memcpy(at, &s, sizeof s);
                break;
            }
            case PCMFormat::int32: {
                // The same rule with 2^31 as full scale: -0.25 becomes -536870912, and 1.0 would
                // not fit.
                const auto s = static_cast<std::int32_t>(v * 2147483648.0);
                std::memcpy(at, &s, sizeof s);
                break;
            }
            }
        }
    }
    return buffer;
}

// Every shape a source hands over becomes 48 kHz stereo planar float; channels are mapped, not mixed.
TEST(AudioResampler, ConvertsEveryCommonShapeToTheProgrammeFormat)
{
    struct Row {
        const char* name;
        double rate;
        PCMFormat format;
        bool interleaved;
        std::vector<double> values;
        float left;
        float right;
    };
    // Apart from mono, left and right differ, so swapped channels would fail. In the six-channel
    // row, mixing in channels 3 to 6 would move the levels away from 0.1 and 0.2.
    const Row rows[] = {
        {"44.1 kHz float planar", 44100, PCMFormat::float32, false, {0.25, -0.5}, 0.25f, -0.5f},
        {"48 kHz 16-bit interleaved", 48000, PCMFormat::int16, true, {0.5, 0.25}, 0.5f, 0.25f},
        {"32 kHz 32-bit planar", 32000, PCMFormat::int32, false, {-0.25, 0.125}, -0.25f, 0.125f},
        {"96 kHz double interleaved", 96000, PCMFormat::float64, true, {0.75, 0.5}, 0.75f, 0.5f},
        {"mono feeds both", 16000, PCMFormat::int16, false, {0.5}, 0.5f, 0.5f},
        {"six channels give their first two",
         48000,
         PCMFormat::float32,
         true,
         {0.1, 0.2, 0.3, 0.4, 0.5, 0.6},
         0.1f,
         0.2f},
    };
    const AudioResampler::Format programme {48000, 2, PCMFormat::float32, false};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto in = filled(row.rate, row.format, row.interleaved, row.values);
        auto resampler = AudioResampler::make(AudioResampler::Format::of(*in), programme);
        ASSERT_TRUE(resampler);
        // Room for the converted length plus 1024 spare frames. From 44.1 kHz, 4800 frames become
        // about 5224, so the buffer holds 6248.
        auto out = PCMBuffer::makeFloat(48000, 2, static_cast<std::uint32_t>(48000 / row.rate * kFrames) + 1024);
        ASSERT_TRUE(resampler->convert(*in, *out));
        const double expected = 48000 / row.rate * kFrames;
        EXPECT_NEAR(out->frameLength(), expected, 64); // less only the filter's delay
        // The middle lies clear of both ends, where the resampling filter has not settled and the
        // level may be off.
        const std::uint32_t middle = out->frameLength() / 2;
        EXPECT_NEAR(out->floatChannel(0)[middle], row.left, 1e-3f);
        EXPECT_NEAR(out->floatChannel(1)[middle], row.right, 1e-3f);
    }
}

TEST(AudioResampler, RefusesRatesAndShapesItCannotServe)
{
    const AudioResampler::Format programme {48000, 2, PCMFormat::float32, false};
    EXPECT_FALSE(AudioResampler::make({0, 2, PCMFormat::float32, false}, programme));
    // NaN makes comparisons such as rate <= 0 false, so it needs a case apart from zero.
    EXPECT_FALSE(
        AudioResampler::make({std::numeric_limits<double>::quiet_NaN(), 2, PCMFormat::float32, false}, programme));
    EXPECT_FALSE(AudioResampler::make({48000, 0, PCMFormat::float32, false}, programme));

    auto resampler = AudioResampler::make({44100, 2, PCMFormat::float32, false}, programme);
    ASSERT_TRUE(resampler);
    // Rate and sample format match what the resampler was made for, but there is one channel
    // instead of two. Converting it as stereo would read a plane that does not exist, so convert
    // must return false.
    auto wrongShape = PCMBuffer::make(44100, 1, PCMFormat::float32, false, 64);
    auto out = PCMBuffer::makeFloat(48000, 2, 1024);
    EXPECT_FALSE(resampler->convert(*wrongShape, *out));
}

} // namespace
