#include "Live/LiveAudioMixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace palomir {
namespace {

constexpr std::uint64_t kMillisecond = 1'000'000;
constexpr std::uint64_t kStart = 1'000'000 * kMillisecond;
constexpr std::int64_t kFramesPerMillisecond = LiveAudioMixer::kSampleRate / 1000;

// One block's worth of 48 kHz stereo sound of one value that sounded at `hostTime`, at
// `sampleTime` on its source's count.
PCMBufferRef liveMixerBlockAt(std::uint64_t hostTime, float value, AudioTime& time, std::int64_t sampleTime = 0)
{
    auto buffer = PCMBuffer::makeFloat(LiveAudioMixer::kSampleRate, 2, LiveAudioMixer::kBlockFrames);
    buffer->setFrameLength(LiveAudioMixer::kBlockFrames);
    std::fill_n(buffer->floatChannel(0), LiveAudioMixer::kBlockFrames, value);
    std::fill_n(buffer->floatChannel(1), LiveAudioMixer::kBlockFrames, value);
    time = {hostTime, sampleTime, LiveAudioMixer::kSampleRate};
    return buffer;
}

// What the outputs received, laid out by each block's time.
struct LiveMixerTrack {
    std::vector<float> samples;
    std::vector<std::int64_t> blockTimes;
    bool unbroken = true; // every block began where the one before ended

    explicit LiveMixerTrack(LiveAudioMixer& mixer)
    {
        mixer.addOutput([this](ConstPCMBufferRef block, AudioTime time) {
            unbroken = unbroken && time.sampleTime == std::int64_t(samples.size());
            blockTimes.push_back(time.sampleTime);
            samples.resize(std::size_t(std::max<std::int64_t>(time.sampleTime, std::int64_t(samples.size()))));
            samples.insert(samples.end(), block->floatChannel(0), block->floatChannel(0) + block->frameLength());
        });
    }
    // Where the sound of `value` begins, or -1.
    std::int64_t firstOf(float value) const
    {
        auto found = std::find(samples.begin(), samples.end(), value);
        return found == samples.end() ? -1 : found - samples.begin();
    }
};

void liveMixerAppend(LiveAudioMixer& mixer, std::uint64_t hostTime, float value, std::int64_t sampleTime = 0)
{
    AudioTime time;
    auto buffer = liveMixerBlockAt(hostTime, value, time, sampleTime);
    mixer.append(*buffer, time);
}

struct PlacementCase {
    const char* name;
    std::vector<std::uint64_t> alignments; // after the start, before the first sound
    std::optional<std::uint64_t> alignmentAfterSound;
    std::uint64_t secondAt; // host time of the second buffer, after the start
    std::int64_t first;     // where each buffer's sound begins on the stream's count
    std::int64_t second;
    bool unbroken; // the blocks run on without a jump in time
};

// A source's first buffer (here each buffer, as each starts its count over at 0) lies where its
// host time puts it, counted from the pictures' time zero, before which no sound goes out; a gap
// is filled with silence, one too long for that is skipped, and a buffer that goes back in time
// follows what was sent.
TEST(LiveAudioMixer, EachBufferLiesWhereItsHostTimePutsIt)
{
    const std::int64_t block = LiveAudioMixer::kBlockFrames;
    const std::int64_t ms = kFramesPerMillisecond;
    const std::vector<PlacementCase> cases {
        {"pictures at the start", {kStart}, std::nullopt, 900, 310 * ms, 900 * ms, true},
        {"pictures 290 ms after the start", {kStart + 290 * kMillisecond}, std::nullopt, 900, 20 * ms, 610 * ms, true},
        {"a later zero changes nothing", {kStart + 290 * kMillisecond, kStart + 305 * kMillisecond}, std::nullopt,
         900, 20 * ms, 610 * ms, true},
        {"sound first: counted from the pictures' zero", {}, kStart + 300 * kMillisecond, 900, 10 * ms, 600 * ms, true},
        {"sound from before the pictures' zero goes", {}, kStart + 320 * kMillisecond, 900, 0, 580 * ms, true},
        {"right after: no gap", {kStart}, std::nullopt, 310 + 21, 310 * ms, 310 * ms + block, true},
        {"back in time: follows", {kStart}, std::nullopt, 100, 310 * ms, 310 * ms + block, true},
        {"a gap too long to fill is skipped", {kStart}, std::nullopt, 3310, 310 * ms, 3310 * ms, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LiveAudioMixer mixer;
        LiveMixerTrack track(mixer);
        mixer.start(kStart);
        for (auto at : c.alignments)
            mixer.alignToVideo(at);
        liveMixerAppend(mixer, kStart + 310 * kMillisecond, 0.25f);
        if (c.alignmentAfterSound)
            mixer.alignToVideo(*c.alignmentAfterSound);
        liveMixerAppend(mixer, kStart + c.secondAt * kMillisecond, 0.5f);
        liveMixerAppend(mixer, kStart + c.secondAt * kMillisecond + 200 * kMillisecond, 0.75f); // pushes the second out
        EXPECT_EQ(track.firstOf(0.25f), c.first);
        EXPECT_EQ(track.firstOf(0.5f), c.second);
        EXPECT_EQ(track.unbroken, c.unbroken);
        EXPECT_EQ(track.blockTimes.front(), 0) << "the sound starts at the stream's time zero";
    }
}

// After its first buffer a source is placed by its own count, whose gaps are the programme's
// pauses; its host stamps jitter (a thread woken late stamps buffers that were due earlier).
TEST(LiveAudioMixer, ASourceIsPlacedByItsOwnCountAfterItsFirstBuffer)
{
    const std::int64_t block = LiveAudioMixer::kBlockFrames;
    LiveAudioMixer mixer;
    LiveMixerTrack track(mixer);
    mixer.start(kStart);
    mixer.alignToVideo(kStart);
    liveMixerAppend(mixer, kStart + 100 * kMillisecond, 0.25f, 5000);
    // Stamped 60 ms late, and the one due next stamped right after it: still back to back.
    liveMixerAppend(mixer, kStart + 181 * kMillisecond, 0.5f, 5000 + block);
    liveMixerAppend(mixer, kStart + 182 * kMillisecond, 0.75f, 5000 + 2 * block);
    // Half a second of the source's count not handed on, stamped 30 ms early.
    liveMixerAppend(mixer, kStart + 634 * kMillisecond, 1.0f, 5000 + 3 * block + 24'000);
    liveMixerAppend(mixer, kStart + 700 * kMillisecond, 0.125f, 5000 + 4 * block + 24'000);
    EXPECT_EQ(track.firstOf(0.25f), 100 * kFramesPerMillisecond);
    EXPECT_EQ(track.firstOf(0.5f), 100 * kFramesPerMillisecond + block);
    EXPECT_EQ(track.firstOf(0.75f), 100 * kFramesPerMillisecond + 2 * block);
    EXPECT_EQ(track.firstOf(1.0f), 100 * kFramesPerMillisecond + 3 * block + 24'000);
    EXPECT_TRUE(track.unbroken);
}

// The first picture of a busy frame loop may be handed long after its time; the pictures after it,
// handed sooner after theirs, show where the pictures' zero lay. Sound to come lands beside its
// pictures from then on, after what went out, which stays.
TEST(LiveAudioMixer, AnEarlierZeroAPictureImpliesMovesTheSoundToCome)
{
    LiveAudioMixer mixer;
    LiveMixerTrack track(mixer);
    mixer.start(kStart);
    mixer.alignToVideo(kStart + 1100 * kMillisecond); // the first picture took 1.1 s to make
    liveMixerAppend(mixer, kStart + 1200 * kMillisecond, 0.25f, 0);
    mixer.alignToVideo(kStart + 1160 * kMillisecond);
    mixer.alignToVideo(kStart + 30 * kMillisecond);
    mixer.alignToVideo(kStart + 20 * kMillisecond);
    mixer.alignToVideo(kStart + 45 * kMillisecond);
    // The same source 0.3 s on by its count, and again right after it.
    liveMixerAppend(mixer, kStart + 1500 * kMillisecond, 0.5f, 300 * kFramesPerMillisecond);
    liveMixerAppend(mixer, kStart + 1521 * kMillisecond, 0.75f, 300 * kFramesPerMillisecond + 1024);
    EXPECT_EQ(track.firstOf(0.25f), 100 * kFramesPerMillisecond) << "sound sent stays where it went";
    EXPECT_EQ(track.firstOf(0.5f), 1480 * kFramesPerMillisecond);
    EXPECT_TRUE(std::is_sorted(track.blockTimes.begin(), track.blockTimes.end()));
}

// A new go-live starts from its own start again, whatever the last one was aligned to.
TEST(LiveAudioMixer, AStartForgetsTheLastAlignment)
{
    LiveAudioMixer mixer;
    LiveMixerTrack track(mixer);
    mixer.start(kStart);
    mixer.alignToVideo(kStart + 300 * kMillisecond);
    mixer.start(kStart);
    mixer.alignToVideo(kStart + 100 * kMillisecond);
    liveMixerAppend(mixer, kStart + 310 * kMillisecond, 0.25f);
    liveMixerAppend(mixer, kStart + 400 * kMillisecond, 0.5f);
    EXPECT_EQ(track.firstOf(0.25f), 210 * kFramesPerMillisecond);
}

// While the programme hands on no sound, each picture sends the silence up to the holdback behind
// it, so the sound runs beside the pictures and sound that resumes needs no burst to catch up.
TEST(LiveAudioMixer, SilenceRunsBesideThePicturesWhileNoSoundComes)
{
    const std::int64_t holdback = std::int64_t(LiveAudioMixer::kSilenceHoldback / kMillisecond) * kFramesPerMillisecond;
    LiveAudioMixer mixer;
    LiveMixerTrack track(mixer);
    mixer.start(kStart);
    mixer.fillSilenceBeside(900 * kMillisecond);
    EXPECT_TRUE(track.samples.empty()) << "nothing is known before the pictures' time zero";

    mixer.alignToVideo(kStart);
    liveMixerAppend(mixer, kStart, 0.25f);
    mixer.fillSilenceBeside(100 * kMillisecond);
    EXPECT_EQ(track.samples.size(), std::size_t(LiveAudioMixer::kBlockFrames))
        << "sound that flows is not overtaken by silence";

    std::size_t largestStep = 0;
    for (std::uint64_t at = 40; at <= 3000; at += 40) {
        const std::size_t before = track.blockTimes.size();
        mixer.fillSilenceBeside(at * kMillisecond);
        largestStep = std::max(largestStep, track.blockTimes.size() - before);
    }
    const auto sent = std::int64_t(track.samples.size());
    EXPECT_GT(sent, 3000 * kFramesPerMillisecond - holdback - 2 * LiveAudioMixer::kBlockFrames);
    EXPECT_LE(sent, 3000 * kFramesPerMillisecond - holdback);
    EXPECT_LE(largestStep, 2u);

    liveMixerAppend(mixer, kStart + 3000 * kMillisecond, 0.5f);
    liveMixerAppend(mixer, kStart + 3100 * kMillisecond, 0.75f);
    EXPECT_EQ(track.firstOf(0.5f), 3000 * kFramesPerMillisecond);
    EXPECT_TRUE(track.unbroken);

    // Sound that arrives later than the silence sent for its time follows what was sent.
    mixer.fillSilenceBeside(4000 * kMillisecond);
    const auto end = std::int64_t(track.samples.size());
    liveMixerAppend(mixer, kStart + 3500 * kMillisecond, 1.0f);
    liveMixerAppend(mixer, kStart + 3521 * kMillisecond, 0.75f);
    EXPECT_GE(track.firstOf(1.0f), end);
    EXPECT_LT(track.firstOf(1.0f), end + LiveAudioMixer::kBlockFrames);
    EXPECT_TRUE(track.unbroken);
}

} // namespace
} // namespace palomir
