/*
 * Exercises the queue that carries a clip's audio into the programme, the mix of several such
 * queues by slot, and the limiter they share with the source lanes. The usual path is to write
 * constant, ramp or sine buffers into an open ring, mix it into an output buffer, and check
 * samples, counters, meter and clock. Mixing adds to what the output already holds, so most cases
 * start from a zeroed one.
 */
#include "Engines/Program/ClipAudioRing.h"
#include "Engines/Program/ClipMix.h"
#include "Engines/Program/ProgramSourceAudio.h"

#include "TestSupport/PCMSignals.h"

#include <gtest/gtest.h>

#include <memory>

using namespace palomir;
using palomir::test::constantBuffer;
using palomir::test::sineBuffer;

namespace {

constexpr std::uint32_t kFrames = 1024;

// Opens the ring at once, because a closed ring mixes nothing.
std::shared_ptr<ClipAudioRing> openRing()
{
    auto ring = std::make_shared<ClipAudioRing>();
    ring->setOpen(true);
    return ring;
}

// The ring's limiter and the source lanes' soft clip are one curve; both paths run every row.
TEST(ProgrammeLimiter, RingAndLanesBendSumsAboveTheKneeTheSameWay)
{
    struct Row {
        float sum;
        float expected;
        float tolerance;
    };
    // The expected values follow 0.9 + 0.1 * tanh((x - 0.9) / 0.1) above the knee at 0.9, mirrored
    // for negative sums. For 1.0 that is 0.9 + 0.1 * 0.761594 = 0.976159. Up to the knee a sample
    // must pass unchanged, and from 2.0 on the curve rounds to exactly 1 in float, hence the zero
    // tolerances.
    const Row rows[] = {
        {0.9f, 0.9f, 0},
        {-0.9f, -0.9f, 0},
        {0.95f, 0.946212f, 1e-6f},
        {1.0f, 0.976159f, 1e-6f},
        {-1.0f, -0.976159f, 1e-6f},
        {1.5f, 0.999999f, 1e-6f},
        {-1.5f, -0.999999f, 1e-6f},
        {2.0f, 1.0f, 0},
        {5.0f, 1.0f, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.sum);
        auto ring = openRing();
        ring->write(constantBuffer(48000, {row.sum, row.sum}, kFrames));
        auto ringOut = constantBuffer(48000, {0, 0}, kFrames);
        ring->mix(*ringOut, 1.0f);

        ProgramSourceAudio lanes;
        // Channel 0 is the source and no crossfade runs, so the lane's output is this one buffer
        // after the limiter.
        lanes.setSource(ProgramSourceAudio::SourceKey::channel(0));
        lanes.submit(*constantBuffer(48000, {row.sum, row.sum}, kFrames), ProgramSourceAudio::SourceKey::channel(0));
        auto laneOut = constantBuffer(48000, {0, 0}, kFrames);
        lanes.mix(*laneOut);

        for (const auto* out : {ringOut.get(), laneOut.get()}) {
            for (int c = 0; c < 2; ++c) {
                EXPECT_NEAR(out->floatChannel(c)[0], row.expected, row.tolerance);
                EXPECT_NEAR(out->floatChannel(c)[kFrames - 1], row.expected, row.tolerance);
            }
        }
    }
}

TEST(ClipAudioRing, GainThresholdAndOpenStateDecideWhetherAnythingIsMixedOrCounted)
{
    struct Row {
        const char* name;
        bool open;
        bool queued;
        float gain;
        float expectedLeft;
        int expectedStarves;
    };
    // A starve is counted only for a ring that is open, empty and mixed at an audible gain. A
    // closed ring stays silent without counting one, with or without sound queued.
    const Row rows[] = {
        {"gain at the threshold", true, true, 0.001f, 0.0f, 0},
        {"gain just above", true, true, 0.0011f, 0.0011f * 0.5f, 0},
        {"closed ring with sound", false, true, 1.0f, 0.0f, 0},
        {"open empty ring", true, false, 1.0f, 0.0f, 1},
        {"closed empty ring", false, false, 1.0f, 0.0f, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ClipAudioRing ring;
        ring.setOpen(row.open);
        if (row.queued)
            ring.write(constantBuffer(48000, {0.5f, 0.5f}, kFrames));
        auto out = constantBuffer(48000, {0, 0}, kFrames);
        ring.mix(*out, row.gain);
        EXPECT_FLOAT_EQ(out->floatChannel(0)[0], row.expectedLeft);
        EXPECT_EQ(ring.counters().starves, row.expectedStarves);
    }

    ClipAudioRing empty;
    empty.setOpen(true);
    auto out = constantBuffer(48000, {0, 0}, kFrames);
    // Each mix call that finds nothing counts one starve, however many frames it lacked.
    for (int call = 1; call <= 3; ++call) {
        empty.mix(*out, 1.0f);
        EXPECT_EQ(empty.counters().starves, call);
    }
    // takeCounters returns the counts and clears them, while counters above only looks.
    EXPECT_EQ(empty.takeCounters().starves, 3);
    EXPECT_EQ(empty.counters().starves, 0);
}

TEST(ClipAudioRing, MonoFeedsBothChannelsAndSixChannelsGiveTheirFirstTwo)
{
    auto mono = openRing();
    mono->write(constantBuffer(48000, {0.3f}, kFrames));
    // The output starts at 0.1 and 0.2 to show that the ring adds to it: 0.1 + 0.3 = 0.4 and 0.2 +
    // 0.3 = 0.5.
    auto out = constantBuffer(48000, {0.1f, 0.2f}, kFrames);
    mono->mix(*out, 1.0f);
    EXPECT_FLOAT_EQ(out->floatChannel(0)[7], 0.4f);
    EXPECT_FLOAT_EQ(out->floatChannel(1)[7], 0.5f);

    auto six = openRing();
    // Channels three to six are dropped, not folded in; otherwise the outputs would be above 0.1
    // and 0.2.
    six->write(constantBuffer(48000, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f}, kFrames));
    out = constantBuffer(48000, {0, 0}, kFrames);
    six->mix(*out, 1.0f);
    EXPECT_FLOAT_EQ(out->floatChannel(0)[7], 0.1f);
    EXPECT_FLOAT_EQ(out->floatChannel(1)[7], 0.2f);
}

TEST(ClipAudioRing, ProgrammeBuffersSpanClipBuffersAndTheClockCountsEveryFrame)
{
    auto ring = openRing();
    // Frame i of the clip holds i / 10000, so a sample tells where it came from.
    std::int64_t frame = 0;
    for (int b = 0; b < 3; ++b) {
        auto buffer = PCMBuffer::makeFloat(48000, 1, 800);
        buffer->setFrameLength(800);
        for (std::uint32_t i = 0; i < 800; ++i)
            buffer->floatChannel(0)[i] = static_cast<float>(frame++) / 10000.0f;
        ring->write(buffer);
    }
    auto out = constantBuffer(48000, {0, 0}, kFrames);
    // Takes all 800 frames of the first buffer and 224 of the second. The second stays queued with
    // 576 frames left, so two buffers remain.
    ring->mix(*out, 1.0f);
    EXPECT_FLOAT_EQ(out->floatChannel(0)[799], 0.0799f);
    EXPECT_FLOAT_EQ(out->floatChannel(0)[800], 0.0800f); // frame 0 of the second buffer
    EXPECT_FLOAT_EQ(out->floatChannel(0)[1023], 0.1023f);
    EXPECT_EQ(ring->played(), 1024);
    EXPECT_EQ(ring->queuedBuffers(), 2u);

    out = constantBuffer(48000, {0, 0}, kFrames);
    // Takes those 576 frames and 448 of the third buffer, still within the 2400 written, so no gap
    // is involved.
    ring->mix(*out, 1.0f);
    EXPECT_FLOAT_EQ(out->floatChannel(0)[0], 0.1024f); // frame 224 of the second buffer
    EXPECT_EQ(ring->played(), 2048);
}

TEST(ClipAudioRing, AFullQueueRefusesTheNextWriteButItsMeterAndRateStillCount)
{
    ClipAudioRing ring;
    // The ring is never opened here: writes are queued whether it is open or not.
    for (std::size_t i = 0; i < ClipAudioRing::kCapacity; ++i)
        ring.write(constantBuffer(48000, {0.1f, 0.1f}, 64));
    EXPECT_EQ(ring.queuedBuffers(), 96u);
    EXPECT_EQ(ring.counters().drops, 0);

    // Its rate and levels differ from those of the queued buffers, so the rate and meter checks
    // can only be met by the refused one.
    ring.write(constantBuffer(44100, {0.7f, 0.2f}, 64));
    EXPECT_EQ(ring.queuedBuffers(), 96u);
    EXPECT_EQ(ring.counters().drops, 1);
    EXPECT_EQ(ring.sampleRate(), 44100);
    EXPECT_EQ(ring.readMeter(), (std::vector<float> {0.7f, 0.2f}));
}

TEST(ClipAudioRing, MeterFallsOnEachReadAndOutlivesAReset)
{
    auto ring = openRing();
    ring->write(constantBuffer(48000, {0.5f, -1.7f, 0.9f}, kFrames));
    const std::vector<float> first = ring->readMeter();
    ASSERT_EQ(first, (std::vector<float> {0.5f, 1.0f})); // two channels at most, capped at 1
    // A read leaves 0.4 of the level behind: 0.5, then 0.2, then 0.08 for the read after the
    // reset.
    const std::vector<float> second = ring->readMeter();
    EXPECT_FLOAT_EQ(second[0], 0.4f * first[0]);
    EXPECT_FLOAT_EQ(second[1], 0.4f * first[1]);

    // Mixes 100 frames first, so that the reset has a clock and a queue to clear.
    auto out = constantBuffer(48000, {0, 0}, 100);
    ring->mix(*out, 1.0f);
    ASSERT_EQ(ring->played(), 100);
    ring->reset();
    EXPECT_EQ(ring->played(), 0);
    EXPECT_EQ(ring->queuedBuffers(), 0u);
    EXPECT_TRUE(ring->isOpen());
    EXPECT_FLOAT_EQ(ring->readMeter()[0], 0.4f * 0.4f * 0.5f);
}

TEST(ClipMix, AudibilityFollowsGainsAndOnlyAudibleRingsAreMixed)
{
    ClipMix mix;
    auto first = openRing();
    auto second = openRing();
    first->write(constantBuffer(48000, {0.2f, 0.2f}, kFrames));
    second->write(constantBuffer(48000, {0.4f, 0.4f}, kFrames));
    mix.add(1, first);
    mix.add(2, second);
    EXPECT_FALSE(mix.isAudible()); // a new slot starts at gain 0
    mix.remove(7);                 // never added: nothing changes
    mix.setGain(2, 0.5f);
    second->setOpen(false);
    EXPECT_TRUE(mix.isAudible()); // gains only, open or not
    second->setOpen(true);

    auto out = constantBuffer(48000, {0, 0}, kFrames);
    mix.mix(*out);
    // Slot 2 gives 0.5 * 0.4 = 0.2. Slot 1 is still at gain 0, so its ring is not read and keeps
    // its buffer.
    EXPECT_FLOAT_EQ(out->floatChannel(0)[0], 0.2f);
    EXPECT_EQ(first->queuedBuffers(), 1u);

    mix.add(2, first); // replaces slot 2's ring, gain back to 0
    EXPECT_FALSE(mix.isAudible());
    mix.remove(2);
    mix.remove(1);
    // Slot 1 was just removed, so this gain has no ring to act on, though the first ring still
    // holds sound.
    mix.setGain(1, 1.0f);
    out = constantBuffer(48000, {0, 0}, kFrames);
    mix.mix(*out);
    EXPECT_FLOAT_EQ(out->floatChannel(0)[0], 0.0f); // a gain without a ring mixes nothing
}

// A 48 kHz clip on a 44.1 kHz input device: the ring is resampled as it is mixed, so the clip's
// 1 kHz stays 1 kHz (not 919 Hz) and its clock runs at clip time.
TEST(ClipAudioRing, ResamplesIntoProgrammeBuffersOfAnotherRateAtTheRightPitch)
{
    constexpr double kClipRate = 48000;
    constexpr double kDeviceRate = 44100;
    constexpr int kCalls = 200;
    auto ring = openRing();
    std::int64_t written = 0;
    auto writeOne = [&] {
        ring->write(sineBuffer(kClipRate, 1, 1000, 0.5f, written, kFrames));
        written += kFrames;
    };
    // A head start against starving. Each call writes 1024 clip frames but uses 1024 * 48000 /
    // 44100, about 1114.6, so the queue shrinks by some 90.6 frames a call, or about 18,100 over
    // 200 calls. These 30 buffers hold 30,720.
    for (int i = 0; i < 30; ++i)
        writeOne();

    std::vector<float> left;
    std::vector<float> right;
    for (int call = 0; call < kCalls; ++call) {
        writeOne();
        auto out = constantBuffer(kDeviceRate, {0, 0}, kFrames);
        ring->mix(*out, 1.0f);
        test::appendChannel(left, *out, 0);
        test::appendChannel(right, *out, 1);
    }
    ASSERT_EQ(ring->counters().starves, 0);
    EXPECT_NEAR(test::zeroCrossingFrequency(left, kDeviceRate), 1000, 1.0);
    EXPECT_EQ(left, right);
    // No jump at any buffer boundary: never a step beyond the sine's own slope.
    const float slope = static_cast<float>(2 * std::numbers::pi * 1000 * 0.5 / kDeviceRate);
    // The slope is about 0.0712 a sample, the steepest step of a 1 kHz sine of amplitude 0.5 at
    // the device rate; one percent is allowed on top.
    EXPECT_LE(test::largestStep(left, 64), slope * 1.01f);
    // The clock counts clip frames, not device frames, so the average is about 1114.6 a call and
    // not 1024.
    EXPECT_NEAR(static_cast<double>(ring->played()) / kCalls, kFrames * kClipRate / kDeviceRate, 1.0);
}

} // namespace
