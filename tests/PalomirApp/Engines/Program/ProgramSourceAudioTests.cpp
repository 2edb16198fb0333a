#include "Engines/Program/ProgramSourceAudio.h"

#include "TestSupport/PCMSignals.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

using namespace palomir;
using palomir::test::constantBuffer;
using palomir::test::sineBuffer;
using Key = ProgramSourceAudio::SourceKey;

namespace {

constexpr std::uint32_t kSourceFrames = 1024;
const Key kCamera = Key::channel(0);
const Key kOther = Key::channel(1);

PCMBufferRef silence(double rate = 48000, std::uint32_t frames = kSourceFrames)
{
    return constantBuffer(rate, {0, 0}, frames);
}

PCMBufferRef int16Stereo(double rate, std::int16_t value, std::uint32_t frames)
{
    auto buffer = PCMBuffer::make(rate, 2, PCMFormat::int16, true, frames);
    buffer->setFrameLength(frames);
    auto* samples = reinterpret_cast<std::int16_t*>(buffer->plane(0));
    std::fill_n(samples, 2 * frames, value);
    return buffer;
}

TEST(ProgramSourceAudio, OnlyKeysALaneTakesAreConvertedAndAFullLaneDropsTheRest)
{
    ProgramSourceAudio lanes;
    lanes.setSource(kCamera);
    lanes.submit(*constantBuffer(44100, {0.5f, 0.5f}, kSourceFrames), kOther);
    EXPECT_EQ(lanes.conversions(), 0u);
    EXPECT_EQ(lanes.queuedBuffers().first, 0u);

    lanes.submit(*constantBuffer(44100, {0.5f, 0.5f}, kSourceFrames), kCamera);
    EXPECT_EQ(lanes.conversions(), 1u);
    EXPECT_EQ(lanes.queuedBuffers().first, 1u);

    for (int i = 0; i < 80; ++i)
        lanes.submit(*constantBuffer(44100, {0.5f, 0.5f}, kSourceFrames), kCamera);
    EXPECT_EQ(lanes.queuedBuffers().first, 72u);
    // The capacity check comes first: a full lane costs no conversion.
    EXPECT_EQ(lanes.conversions(), 72u);
}

TEST(ProgramSourceAudio, A48kHzMonoFloatBufferIsQueuedAsItIsAndFeedsBothChannels)
{
    ProgramSourceAudio lanes;
    lanes.setSource(kCamera);
    auto mono = sineBuffer(48000, 1, 440, 0.5f, 0, kSourceFrames);
    lanes.submit(*mono, kCamera);
    EXPECT_EQ(lanes.conversions(), 0u);
    EXPECT_EQ(lanes.convertersMade(), 0u);

    auto out = silence();
    lanes.mix(*out);
    for (std::uint32_t i = 0; i < kSourceFrames; i += 97) {
        EXPECT_EQ(out->floatChannel(0)[i], mono->floatChannel(0)[i]);
        EXPECT_EQ(out->floatChannel(1)[i], mono->floatChannel(0)[i]);
    }
}

TEST(ProgramSourceAudio, OtherFormatsAreConvertedAndAFormatChangeReplacesTheKeysConverter)
{
    ProgramSourceAudio lanes;
    lanes.setSource(kCamera);
    // 0.5 as a 44.1 kHz float, then as 16-bit interleaved, then 44.1 kHz float again.
    lanes.submit(*constantBuffer(44100, {0.5f, 0.5f}, kSourceFrames), kCamera);
    lanes.submit(*constantBuffer(44100, {0.5f, 0.5f}, kSourceFrames), kCamera);
    EXPECT_EQ(lanes.convertersMade(), 1u); // kept across buffers of one format
    lanes.submit(*int16Stereo(48000, 16384, kSourceFrames), kCamera);
    EXPECT_EQ(lanes.convertersMade(), 2u);
    lanes.submit(*constantBuffer(44100, {0.5f, 0.5f}, kSourceFrames), kCamera);
    EXPECT_EQ(lanes.convertersMade(), 3u);
    EXPECT_EQ(lanes.queuedBuffers().first, 4u);

    // Past the resampler's start-up, every converted frame carries 0.5 on both channels.
    std::vector<float> left;
    for (int i = 0; i < 4; ++i) {
        auto out = silence();
        lanes.mix(*out);
        test::appendChannel(left, *out, 0);
        EXPECT_FLOAT_EQ(out->floatChannel(1)[600], out->floatChannel(0)[600]);
    }
    EXPECT_NEAR(left[600], 0.5f, 1e-3f);
    EXPECT_NEAR(left[1800], 0.5f, 1e-3f);
}

TEST(ProgramSourceAudio, SetSourceKeepsOrEmptiesTheCurrentLaneAndAlwaysEndsACrossfade)
{
    struct Row {
        const char* name;
        std::optional<Key> key;
        std::size_t currentAfter;
    };
    const Row rows[] = {
        {"same key", kCamera, 2},
        {"another key", kOther, 0},
        {"no key", std::nullopt, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ProgramSourceAudio lanes;
        lanes.setSource(kCamera);
        lanes.submit(*silence(), kCamera);
        lanes.submit(*silence(), kCamera);
        lanes.beginCrossfade(kOther);
        lanes.setCrossfadeProgress(0.4);
        lanes.submit(*silence(), kOther);
        ASSERT_EQ(lanes.queuedBuffers(), (std::pair<std::size_t, std::size_t> {2, 1}));

        lanes.setSource(row.key);
        EXPECT_EQ(lanes.queuedBuffers(), (std::pair<std::size_t, std::size_t> {row.currentAfter, 0}));
        EXPECT_FALSE(lanes.crossfade().crossfading);
        EXPECT_EQ(lanes.crossfade().progress, 0);
    }
}

// A cut's first mix plays the new source's newest sound, when it is fresh, rather than silence;
// a source off air is still never converted.
TEST(ProgramSourceAudio, ALaneThatTakesASourceStartsWithItsNewestFreshSound)
{
    const struct {
        const char* what;
        double rate;
        std::uint64_t age;
        float heard;
    } cases[] = {
        {"fresh", 48000, 20'000'000, 0.25f},
        {"older than a lane starts with", 48000, ProgramSourceAudio::kSeedAge + 1'000'000, 0},
        {"a rate that needs converting", 44100, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::uint64_t now = 1'000'000'000;
        ProgramSourceAudio lanes([&now] { return now; });
        lanes.setSource(kCamera);
        lanes.submit(*constantBuffer(c.rate, {0.5f, 0.5f}, kSourceFrames), kOther);
        lanes.submit(*constantBuffer(c.rate, {0.25f, 0.25f}, kSourceFrames), kOther);
        EXPECT_EQ(lanes.conversions(), 0u);
        now += c.age;
        lanes.setSource(kOther);
        auto out = silence();
        lanes.mix(*out);
        EXPECT_FLOAT_EQ(out->floatChannel(0)[0], c.heard);
        EXPECT_FLOAT_EQ(out->floatChannel(1)[kSourceFrames - 1], c.heard);
    }
}

TEST(ProgramSourceAudio, SettlingPromotesTheIncomingLaneOnlyDuringACrossfade)
{
    ProgramSourceAudio lanes;
    lanes.setSource(kCamera);
    lanes.submit(*silence(), kCamera);
    lanes.settleCrossfade();
    EXPECT_EQ(lanes.queuedBuffers(), (std::pair<std::size_t, std::size_t> {1, 0}));

    lanes.beginCrossfade(kOther);
    lanes.submit(*constantBuffer(48000, {0.3f, 0.3f}, kSourceFrames), kOther);
    lanes.submit(*constantBuffer(48000, {0.3f, 0.3f}, kSourceFrames), kOther);
    lanes.settleCrossfade();
    EXPECT_EQ(lanes.queuedBuffers(), (std::pair<std::size_t, std::size_t> {2, 0}));
    lanes.submit(*silence(), kCamera); // the old source no longer reaches a lane
    EXPECT_EQ(lanes.queuedBuffers().first, 2u);
    auto out = silence();
    lanes.mix(*out);
    EXPECT_FLOAT_EQ(out->floatChannel(0)[0], 0.3f);
}

// Current lane 0.2, incoming 0.6; each row mixes one programme buffer at a progress.
TEST(ProgramSourceAudio, TheCrossfadeIsEqualPowerAndASilentLaneStillAdvances)
{
    struct Row {
        double progress;
        float expected;
        std::pair<std::size_t, std::size_t> queuedAfter;
    };
    const float half = static_cast<float>(std::cos(std::numbers::pi / 4));
    const Row rows[] = {
        {0.0, 0.2f, {1, 1}},  {1.0, 0.6f, {1, 1}}, {0.5, half * 0.2f + half * 0.6f, {1, 1}},
        {-3.0, 0.2f, {1, 1}}, {7.0, 0.6f, {1, 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.progress);
        ProgramSourceAudio lanes;
        lanes.setSource(kCamera);
        lanes.beginCrossfade(kOther);
        for (int i = 0; i < 2; ++i) {
            lanes.submit(*constantBuffer(48000, {0.2f, 0.2f}, kSourceFrames), kCamera);
            lanes.submit(*constantBuffer(48000, {0.6f, 0.6f}, kSourceFrames), kOther);
        }
        lanes.setCrossfadeProgress(row.progress);
        auto out = silence();
        lanes.mix(*out);
        EXPECT_NEAR(out->floatChannel(0)[10], row.expected, 1e-6f);
        EXPECT_NEAR(out->floatChannel(1)[1000], row.expected, 1e-6f);
        EXPECT_EQ(lanes.queuedBuffers(), row.queuedAfter);
    }
}

TEST(ProgramSourceAudio, ADryLaneLeavesTheRestOfTheBufferAndMixIncomingWaitsForACrossfade)
{
    ProgramSourceAudio lanes;
    lanes.setSource(kCamera);
    lanes.submit(*constantBuffer(48000, {0.3f, 0.3f}, 300), kCamera);
    auto out = constantBuffer(48000, {0.1f, 0.1f}, kSourceFrames);
    lanes.mix(*out);
    EXPECT_FLOAT_EQ(out->floatChannel(0)[0], 0.4f);
    EXPECT_FLOAT_EQ(out->floatChannel(0)[299], 0.4f);
    EXPECT_FLOAT_EQ(out->floatChannel(0)[300], 0.1f);
    EXPECT_FLOAT_EQ(out->floatChannel(1)[1023], 0.1f);

    lanes.beginCrossfade(kOther);
    lanes.submit(*constantBuffer(48000, {0.3f, 0.3f}, kSourceFrames), kOther);
    lanes.setSource(kCamera);
    auto loud = constantBuffer(48000, {1.5f, 1.5f}, kSourceFrames);
    lanes.mixIncoming(*loud);
    EXPECT_EQ(loud->floatChannel(0)[0], 1.5f); // untouched: not even soft-clipped
}

// A source held up (a network camera on a loaded machine) hands on its late sound in one burst,
// while its pictures skip to the newest: the lane plays from the burst's newest sound, within the
// slack. When the programme's driver was held up as well, the buffers it owes still get the sound
// of their own times, one after another.
TEST(ProgramSourceAudio, ABurstOfLateSoundPlaysFromItsNewestUnlessTheMixesAreLateToo)
{
    constexpr std::uint64_t kPeriod = 21'333'333; // one 1024-frame buffer at 48 kHz
    const struct {
        const char* what;
        int mixesOnTime; // of the 20 due before the burst
        int firstPlayed;
    } cases[] = {
        {"the programme keeps time", 20, 11}, // the newest 4096 frames
        {"the programme's last 10 mixes were held up", 10, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::uint64_t now = 1'000'000'000;
        ProgramSourceAudio lanes([&now] { return now; });
        lanes.setSource(kCamera);
        const std::uint64_t start = now;
        for (int i = 0; i < c.mixesOnTime; ++i) {
            now = start + std::uint64_t(i) * kPeriod;
            auto dry = silence();
            lanes.mix(*dry);
        }
        now = start + 20 * kPeriod;
        for (int i = 0; i < 15; ++i)
            lanes.submit(*constantBuffer(48000, {0.01f * float(i + 1), 0.01f * float(i + 1)}, kSourceFrames), kCamera);
        // Every mix owed plays the buffer after the one before, from the first played on.
        for (int played = c.firstPlayed; played < 15 && played <= c.firstPlayed + 20 - c.mixesOnTime; ++played) {
            SCOPED_TRACE(played);
            auto out = silence();
            lanes.mix(*out);
            EXPECT_NEAR(out->floatChannel(0)[0], 0.01f * float(played + 1), 1e-4f);
            EXPECT_NEAR(out->floatChannel(1)[1023], 0.01f * float(played + 1), 1e-4f);
        }
    }
}

// What a submit must never size anything from: a camera's rate of 0 or 1, NaN, 65 channels, or
// two seconds of frames. None is converted or queued.
TEST(ProgramSourceAudio, InsaneBuffersAreDroppedBeforeAnythingIsSizedFromThem)
{
    struct Row {
        const char* name;
        double rate;
        int channels;
        std::uint32_t frames;
    };
    const Row rows[] = {
        {"rate 0", 0, 2, kSourceFrames},
        {"rate 1", 1, 2, kSourceFrames},
        {"rate NaN", std::numeric_limits<double>::quiet_NaN(), 2, kSourceFrames},
        {"rate infinite", std::numeric_limits<double>::infinity(), 2, kSourceFrames},
        {"rate above 384 kHz", 768000, 2, kSourceFrames},
        {"65 channels", 48000, 65, kSourceFrames},
        {"two seconds", 48000, 1, 96000},
        {"two seconds at 44.1 kHz", 44100, 2, 88200},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ProgramSourceAudio lanes;
        lanes.setSource(kCamera);
        auto buffer = PCMBuffer::makeFloat(row.rate, row.channels, row.frames);
        ASSERT_TRUE(buffer);
        buffer->setFrameLength(row.frames);
        lanes.submit(*buffer, kCamera);
        EXPECT_EQ(lanes.queuedBuffers().first, 0u);
        EXPECT_EQ(lanes.conversions(), 0u);
        EXPECT_EQ(lanes.convertersMade(), 0u);
    }
    // The bounds themselves are accepted.
    ProgramSourceAudio lanes;
    lanes.setSource(kCamera);
    lanes.submit(*constantBuffer(8000, std::vector<float>(64, 0.1f), 8000), kCamera);
    lanes.submit(*constantBuffer(384000, {0.1f}, 1024), kCamera);
    EXPECT_EQ(lanes.queuedBuffers().first, 2u);
}

struct PitchRun {
    std::vector<float> left;
    std::vector<float> right;
};

// 200 buffers (after two of head start) of a 1 kHz sine at 44.1 kHz submitted under `key`, one programme buffer of
// `programmeRate` taken after each by `take`.
template <class Take>
PitchRun runSine(ProgramSourceAudio& lanes, Key key, double programmeRate, Take take)
{
    PitchRun run;
    std::int64_t frame = 0;
    // Two buffers of head start, as a running source has, so the lane never runs dry.
    for (int i = 0; i < 2; ++i) {
        lanes.submit(*sineBuffer(44100, 2, 1000, 0.5f, frame, kSourceFrames), key);
        frame += kSourceFrames;
    }
    for (int call = 0; call < 200; ++call) {
        lanes.submit(*sineBuffer(44100, 2, 1000, 0.5f, frame, kSourceFrames), key);
        frame += kSourceFrames;
        auto out = silence(programmeRate);
        take(*out);
        test::appendChannel(run.left, *out, 0);
        test::appendChannel(run.right, *out, 1);
    }
    return run;
}

void expectCleanSine(const PitchRun& run, double rate)
{
    EXPECT_NEAR(test::zeroCrossingFrequency(run.left, rate), 1000, 1.0);
    EXPECT_EQ(run.left, run.right);
    const float slope = static_cast<float>(2 * std::numbers::pi * 1000 * 0.5 / rate);
    EXPECT_LE(test::largestStep(run.left, 64), slope * 1.01f);
}

TEST(ProgramSourceAudio, A44kHzSourceComesOutOfItsLaneAt1kHzWithoutSteps)
{
    // The clock moves on by a source buffer a call, as a running source's sound arrives.
    std::uint64_t now = 1'000'000'000;
    ProgramSourceAudio lanes([&now] { return now; });
    lanes.setSource(kCamera);
    const PitchRun run = runSine(lanes, kCamera, 48000, [&](PCMBuffer& out) {
        lanes.mix(out);
        now += std::uint64_t(kSourceFrames) * 1'000'000'000 / 44100;
    });
    expectCleanSine(run, 48000);
}

// A dissolve on a 44.1 kHz input device to a source tapped at 44.1 kHz: the lane holds 48 kHz and
// is resampled back to the device's rate as the sink drains it.
TEST(ProgramSourceAudio, TheIncomingLaneKeepsItsPitchOnADevicePathDissolve)
{
    ProgramSourceAudio lanes;
    lanes.setSource(kCamera);
    lanes.beginCrossfade(Key::incomingDevice());
    lanes.setCrossfadeProgress(1.0);
    const PitchRun run = runSine(lanes, Key::incomingDevice(), 44100, [&](PCMBuffer& out) { lanes.mixIncoming(out); });
    expectCleanSine(run, 44100);
}

} // namespace
