/*
 * Checks what AudioSink hands to its handler and what it meters for a table of gains, channel
 * pairs, clips and crossfades, then checks PeakBox alone. Each row builds fresh lanes, a sink and
 * a peak box, delivers one buffer and compares the result with the row. Buffers hold one constant
 * per channel, so a single sample tells a channel's level.
 */
#include "Engines/Program/AudioSink.h"
#include "Engines/Program/PeakBox.h"
#include "Engines/Program/ProgramSourceAudio.h"

#include "TestSupport/PCMSignals.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace palomir;
using palomir::test::constantBuffer;

namespace {

constexpr std::uint32_t kSinkFrames = 64;
const float kHalf = static_cast<float>(std::cos(std::numbers::pi / 4));

// Rows are filled by position, so a field added anywhere but at the end shifts the values in the
// table.
struct Row {
    const char* name;
    std::vector<float> input; // one constant per input channel
    bool handler = true;
    float gain = 1.0f;
    std::pair<int, int> pair {0, 1};
    bool clipAudible = false;
    std::optional<double> crossfade; // progress of a dissolve to a source of 0.5
    bool devicePath = true;
    // Expected: nothing handed on, or the two channels handed on; whether it is the very input.
    std::optional<std::pair<float, float>> handed;
    // When false, the check demands a different buffer, so a row that expects a copy has to leave
    // it so.
    bool sameBuffer = false;
};

TEST(AudioSink, DeliversWhatTheGainPairCrossfadeAndClipsCallFor)
{
    // Gains are tried on both sides of each limit: 0.999 counts as full gain and 0.998 does not,
    // 0.001 counts as silence and 0.0011 does not. Clips come in after the gain: 0.5 * 0.1 + 0.3 =
    // 0.35. An audible clip also keeps the sink delivering at gain 0. Channel numbers are clamped
    // to those the device has: of four channels, 5 and 7 both become the last, and -1 becomes the
    // first.
    const Row rows[] = {
        {"no handler", {0.1f, 0.2f}, false, 1.0f, {0, 1}, false, {}, true, std::nullopt},
        {"gain 0.999 hands on the buffer itself",
         {0.1f, 0.2f},
         true,
         0.999f,
         {0, 1},
         false,
         {},
         true,
         std::pair {0.1f, 0.2f},
         true},
        {"gain 0.998 hands on a scaled copy",
         {0.1f, 0.2f},
         true,
         0.998f,
         {0, 1},
         false,
         {},
         true,
         std::pair {0.0998f, 0.1996f}},
        {"gain 0.001 hands on nothing", {0.1f, 0.2f}, true, 0.001f, {0, 1}, false, {}, true, std::nullopt},
        {"gain 0.0011 hands on a scaled copy",
         {0.1f, 0.2f},
         true,
         0.0011f,
         {0, 1},
         false,
         {},
         true,
         std::pair {0.00011f, 0.00022f}},
        {"gain 0 with a clip audible", {0.1f, 0.2f}, true, 0.0f, {0, 1}, true, {}, true, std::pair {0.3f, 0.3f}},
        {"gain 0.5 with a clip audible", {0.1f, 0.2f}, true, 0.5f, {0, 1}, true, {}, true, std::pair {0.35f, 0.4f}},
        {"mono device", {0.1f}, true, 1.0f, {0, 1}, false, {}, true, std::pair {0.1f, 0.1f}},
        {"pair 5 and 7 of four channels",
         {0.1f, 0.2f, 0.3f, 0.4f},
         true,
         1.0f,
         {5, 7},
         false,
         {},
         true,
         std::pair {0.4f, 0.4f}},
        {"pair -1 and 2", {0.1f, 0.2f, 0.3f, 0.4f}, true, 1.0f, {-1, 2}, false, {}, true, std::pair {0.1f, 0.3f}},
        {"pair 1 and 0 swaps", {0.1f, 0.2f}, true, 1.0f, {1, 0}, false, {}, true, std::pair {0.2f, 0.1f}},
        {"crossfade at 0.5 on the device path",
         {0.1f, 0.2f},
         true,
         1.0f,
         {0, 1},
         false,
         0.5,
         true,
         std::pair {kHalf * 0.1f + kHalf * 0.5f, kHalf * 0.2f + kHalf * 0.5f}},
        {"crossfade at 0.5, then the gain",
         {0.1f, 0.2f},
         true,
         0.5f,
         {0, 1},
         false,
         0.5,
         true,
         std::pair {0.5f * (kHalf * 0.1f + kHalf * 0.5f), 0.5f * (kHalf * 0.2f + kHalf * 0.5f)}},
        {"a synthetic buffer is never crossfaded again",
         {0.1f, 0.2f},
         true,
         1.0f,
         {0, 1},
         false,
         0.5,
         false,
         std::pair {0.1f, 0.2f},
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ProgramSourceAudio lanes;
        AudioSink sink(lanes);
        PeakBox peaks;
        std::optional<ConstPCMBufferRef> handed;
        AudioTime handedTime;
        if (row.handler)
            sink.setHandler([&](const ConstPCMBufferRef& buffer, const AudioTime& time) {
                handed = buffer;
                handedTime = time;
            });
        sink.setGain(row.gain);
        sink.setChannels(row.pair.first, row.pair.second);
        // The first callback says whether clips are audible, the second adds 0.3 to both channels.
        // Rows with no audible clip expect levels without that 0.3, which shows that the second is
        // then left out.
        sink.setExtras([&] { return row.clipAudible; },
                       [](PCMBuffer& out) {
                           for (int c = 0; c < 2; ++c)
                               for (std::uint32_t i = 0; i < out.frameLength(); ++i)
                                   out.floatChannel(c)[i] += 0.3f;
                       });
        // The delivered input plays the outgoing side of the dissolve, and the 0.5 buffer queued
        // here the incoming side.
        if (row.crossfade) {
            lanes.beginCrossfade(ProgramSourceAudio::SourceKey::incomingDevice());
            lanes.setCrossfadeProgress(*row.crossfade);
            lanes.submit(*constantBuffer(48000, {0.5f, 0.5f}, kSinkFrames),
                         ProgramSourceAudio::SourceKey::incomingDevice());
        }
        const ConstPCMBufferRef input = constantBuffer(48000, row.input, kSinkFrames);
        // The values are arbitrary; what counts is that the handler gets the same time back, even
        // with a copied buffer.
        const AudioTime time {123456789, 4096, 48000};
        sink.deliver(input, time, peaks, row.devicePath);

        ASSERT_EQ(handed.has_value(), row.handed.has_value());
        EXPECT_EQ(input->floatChannel(0)[0], row.input[0]); // the given buffer is never written
        if (!row.handed) {
            // What is not handed on is not metered either: the box has seen no buffer, so it has
            // no channels to report.
            EXPECT_TRUE(peaks.read().empty());
            continue;
        }
        const PCMBuffer& out = **handed;
        EXPECT_EQ(handedTime, time);
        EXPECT_EQ(*handed == input, row.sameBuffer);
        ASSERT_EQ(out.channelCount(), 2);
        // One channel is read at its last frame and the other at its first, so both ends of the
        // buffer are covered.
        EXPECT_NEAR(out.floatChannel(0)[kSinkFrames - 1], row.handed->first, 1e-6f);
        EXPECT_NEAR(out.floatChannel(1)[0], row.handed->second, 1e-6f);
        const std::vector<float> meter = peaks.read();
        ASSERT_EQ(meter.size(), 2u);
        EXPECT_NEAR(meter[0], row.handed->first, 1e-6f); // metered as handed on
        EXPECT_NEAR(meter[1], row.handed->second, 1e-6f);
    }
}

TEST(PeakBox, AbsorbKeepsTheLargestPeakPerChannelUntilReadAndANewShapeReplacesIt)
{
    PeakBox box;
    box.absorb(*constantBuffer(48000, {0.2f, 0.9f}, kSinkFrames));
    // Peaks are magnitudes, so -0.5 beats 0.2 on the left, while the earlier 0.9 stays on the
    // right.
    box.absorb(*constantBuffer(48000, {-0.5f, 0.1f}, kSinkFrames));
    EXPECT_EQ(box.read(), (std::vector<float> {0.5f, 0.9f}));
    // A read sets the peaks to zero but keeps the channel count.
    EXPECT_EQ(box.read(), (std::vector<float> {0.0f, 0.0f}));

    box.absorb(*constantBuffer(48000, {-1.7f, 0.3f}, kSinkFrames));
    // Going from two channels to four drops the unread peaks: the left channel reads 0.1, not the
    // larger level from before.
    box.absorb(*constantBuffer(48000, {0.1f, 0.2f, 0.3f, 0.4f}, kSinkFrames));
    EXPECT_EQ(box.read(), (std::vector<float> {0.1f, 0.2f, 0.3f, 0.4f}));

    // Going back to two channels replaces the shape again, and the magnitude 1.7 is capped at 1.
    box.absorb(*constantBuffer(48000, {-1.7f, 0.3f}, kSinkFrames));
    EXPECT_EQ(box.read(), (std::vector<float> {1.0f, 0.3f}));

    auto interleaved = PCMBuffer::make(48000, 2, PCMFormat::float32, true, kSinkFrames);
    // The box still has two zeroed channels from the read above, and this buffer must change
    // neither their number nor their level.
    box.absorb(*interleaved); // no float channels: nothing
    EXPECT_EQ(box.read(), (std::vector<float> {0.0f, 0.0f}));
}

} // namespace
