/*
 * Checks how a captured sound sample becomes meter peaks and a PCM copy for the programme. The
 * first test renders one synthetic tone in eight pairs of format and layout and compares the
 * peaks, the copy's format and layout, and its level. The second starts from a small sample that
 * copies well, spoils one property at a time and expects a null copy. firstSample() brings the
 * differing sample formats to one scale, so a single tolerance fits every tone case.
 */
#include "Engines/Capture/CaptureAudioSample.h"

#include "CaptureTestSamples.h"
#include "Engines/Capture/SyntheticCaptureBackend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>

namespace palomir {
namespace {

using Format = SyntheticCaptureBackend::SampleFormat;
using Tone = SyntheticCaptureBackend::Tone;

// The first sample of channel `channel` of a PCM buffer, as a fraction of full scale.
double firstSample(const PCMBuffer& pcm, int channel)
{
    const std::size_t bytes = pcm.bytesPerSample();
    // For int16, channel 1 lies 2 bytes into plane 0 when interleaved, and at the start of plane 1
    // when planar.
    const std::uint8_t* at =
        pcm.isInterleaved() ? pcm.plane(0) + bytes * static_cast<std::size_t>(channel) : pcm.plane(channel);
    switch (pcm.format()) {
    case PCMFormat::int16: {
        std::int16_t v;
        // Copying the bytes out avoids reading them through a cast pointer, which would need the
        // right alignment and break the aliasing rules.
        std::memcpy(&v, at, sizeof v);
        // Dividing by 2^15 maps -32768 to -1 and 16384 to 0.5.
        return v / 32768.0;
    }
    case PCMFormat::int32: {
        std::int32_t v;
        std::memcpy(&v, at, sizeof v);
        return v / 2147483648.0;
    }
    case PCMFormat::float32: {
        float v;
        std::memcpy(&v, at, sizeof v);
        return v;
    }
    case PCMFormat::float64: {
        double v;
        std::memcpy(&v, at, sizeof v);
        return v;
    }
    }
    // Reached only by a format outside the four cases. EXPECT_NEAR fails on NaN, so such a format
    // cannot pass unnoticed.
    return NAN;
}

struct ToneCase {
    Format format;
    bool interleaved;
    // Peaks expected from the meter: one per channel, or none for the integer formats wider than
    // 16 bits.
    std::size_t peaks;
    // Format expected of the copy; the int24 tones come out widened to int32.
    PCMFormat pcmFormat;
};

// The synthetic tones in every format and layout: what the meter reads of them and what the
// programme copy holds. Channel 1 starts a quarter period in (its phase is set by frame 40 of a
// 600 Hz base at 48 kHz: sin(2π · 1200 · 10/48000) = 1), so full amplitude shows in the copy.
TEST(CaptureAudioSampleTests, SyntheticTonesMeterAndCopyByFormatAndLayout)
{
    const ToneCase cases[] = {
        {Format::int16, true, 3, PCMFormat::int16},     {Format::int16, false, 3, PCMFormat::int16},
        {Format::float32, true, 3, PCMFormat::float32}, {Format::float32, false, 3, PCMFormat::float32},
        {Format::int24, true, 0, PCMFormat::int32},     {Format::int24, false, 0, PCMFormat::int32},
        {Format::int32, true, 0, PCMFormat::int32},     {Format::int32, false, 0, PCMFormat::int32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << static_cast<int>(c.format) << " interleaved " << c.interleaved);
        Tone tone;
        tone.channels = 3;
        tone.format = c.format;
        tone.interleaved = c.interleaved;
        tone.amplitude = 0.5f;
        tone.baseFrequency = 600;
        tone.framesPerSample = 480;
        const CaptureAudioSample sample = SyntheticCaptureBackend::toneSample(tone, 10);

        const std::vector<float> peaks = sample.peaks();
        ASSERT_EQ(peaks.size(), c.peaks);
        for (float peak : peaks)
            EXPECT_NEAR(peak, 0.5, 0.001);

        const PCMBufferRef pcm = sample.pcmBuffer();
        // The checks below dereference the buffer, so a null one has to end the test here.
        ASSERT_TRUE(pcm);
        EXPECT_EQ(pcm->format(), c.pcmFormat);
        EXPECT_EQ(pcm->isInterleaved(), c.interleaved);
        EXPECT_EQ(pcm->channelCount(), 3);
        EXPECT_EQ(pcm->frameLength(), 480u);
        // One int16 step is about 0.00003 of full scale, so rounding stays inside this tolerance.
        EXPECT_NEAR(firstSample(*pcm, 1), 0.5, 0.0001);
    }
}

TEST(CaptureAudioSampleTests, ACopyThatCannotHoldEveryFrameGivesNone)
{
    // Four int16 values in two channels make two frames, 8 bytes. Since this sample copies, a null
    // copy below is due to the one property spoiled.
    const CaptureAudioSample good = test::interleavedSample<std::int16_t>(false, 16, 2, {1, 2, 3, 4});
    ASSERT_TRUE(good.pcmBuffer());

    struct Broken {
        const char* what;
        void (*spoil)(CaptureAudioSample&);
    };
    // Claiming three frames, for example, asks for 3 * 2 * 2 = 12 bytes where the buffer holds 8,
    // and a planar layout of two channels needs two buffers.
    const Broken broken[] = {
        {"no description", [](CaptureAudioSample& s) { s.format.reset(); }},
        {"no frames", [](CaptureAudioSample& s) { s.frameCount = 0; }},
        {"more frames than bytes", [](CaptureAudioSample& s) { s.frameCount = 3; }},
        {"8-bit samples", [](CaptureAudioSample& s) { s.format->bitsPerChannel = 8; }},
        {"16-bit floats", [](CaptureAudioSample& s) { s.format->isFloat = true; }},
        {"no channels", [](CaptureAudioSample& s) { s.format->channels = 0; }},
        {"planar with one buffer", [](CaptureAudioSample& s) { s.format->interleaved = false; }},
        {"a buffer of other channels", [](CaptureAudioSample& s) { s.buffers[0].channels = 1; }},
        {"no buffer", [](CaptureAudioSample& s) { s.buffers.clear(); }},
        {"a second buffer", [](CaptureAudioSample& s) { s.buffers.push_back(s.buffers[0]); }},
    };
    for (const auto& b : broken) {
        SCOPED_TRACE(b.what);
        // Each row spoils a fresh copy, so no change carries over to the next.
        CaptureAudioSample sample = good;
        b.spoil(sample);
        EXPECT_FALSE(sample.pcmBuffer());
    }
}

} // namespace
} // namespace palomir
