#include "Live/LiveAudioMixer.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace palomir {
namespace {

constexpr std::uint64_t kMillisecond = 1'000'000;
constexpr std::uint64_t kStart = 1'000'000 * kMillisecond;

// One block's worth of 48 kHz stereo sound that sounded at `hostTime`.
PCMBufferRef liveMixerBlockAt(std::uint64_t hostTime, AudioTime& time)
{
    auto buffer = PCMBuffer::makeFloat(LiveAudioMixer::kSampleRate, 2, LiveAudioMixer::kBlockFrames);
    buffer->setFrameLength(LiveAudioMixer::kBlockFrames);
    time = {hostTime, 0, LiveAudioMixer::kSampleRate};
    return buffer;
}

struct AlignmentCase {
    const char* name;
    std::vector<std::uint64_t> alignments; // after the start, before the first sound
    std::optional<std::uint64_t> alignmentAfterSound;
    std::int64_t firstBlock;
};

// The pictures' time zero, when it comes before any sound, is the sound's time zero too.
TEST(LiveAudioMixer, SoundIsTimedFromThePicturesTimeZeroWhenItIsKnownFirst)
{
    const std::vector<AlignmentCase> cases {
        {"no pictures yet: from the start", {}, std::nullopt, 310 * 48},
        {"pictures 300 ms after the start", {kStart + 300 * kMillisecond}, std::nullopt, 10 * 48},
        {"only the first alignment counts", {kStart + 300 * kMillisecond, kStart + 305 * kMillisecond}, std::nullopt,
         10 * 48},
        {"sound already timed: unchanged", {}, kStart + 300 * kMillisecond, 310 * 48},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LiveAudioMixer mixer;
        std::vector<std::int64_t> blocks;
        mixer.addOutput([&](ConstPCMBufferRef, AudioTime time) { blocks.push_back(time.sampleTime); });
        mixer.start(kStart);
        for (auto at : c.alignments)
            mixer.alignToVideo(at);
        AudioTime time;
        auto first = liveMixerBlockAt(kStart + 310 * kMillisecond, time);
        mixer.append(*first, time);
        if (c.alignmentAfterSound)
            mixer.alignToVideo(*c.alignmentAfterSound);
        auto second = liveMixerBlockAt(kStart + 900 * kMillisecond, time);
        mixer.append(*second, time);
        ASSERT_EQ(blocks.size(), 2u);
        EXPECT_EQ(blocks[0], c.firstBlock);
        EXPECT_EQ(blocks[1], c.firstBlock + LiveAudioMixer::kBlockFrames) << "later blocks follow by sample count";
    }
}

// A new go-live starts from its own start again, whatever the last one was aligned to.
TEST(LiveAudioMixer, AStartForgetsTheLastAlignment)
{
    LiveAudioMixer mixer;
    std::vector<std::int64_t> blocks;
    mixer.addOutput([&](ConstPCMBufferRef, AudioTime time) { blocks.push_back(time.sampleTime); });
    mixer.start(kStart);
    mixer.alignToVideo(kStart + 300 * kMillisecond);
    mixer.start(kStart);
    mixer.alignToVideo(kStart + 100 * kMillisecond);
    AudioTime time;
    auto block = liveMixerBlockAt(kStart + 310 * kMillisecond, time);
    mixer.append(*block, time);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0], 210 * 48);
}

} // namespace
} // namespace palomir
