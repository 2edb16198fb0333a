/*
 * Drives a FrameSink directly with made-up pictures and sound and checks what can be read back
 * from it: the newest picture, the peak levels, the PCM buffers it makes and what reaches the
 * programme audio. Pictures go in through captureVideo, sound through captureAudio, where one
 * sample feeds both the meter and, if a programme channel is set, a lane. The programme tests
 * share the process-wide ProgramSourceAudio, so their fixture chooses its source before each test
 * and clears it after. The last tests check the two delivery queues and the recording hook.
 */
#include "Engines/Capture/FrameSink.h"

#include "CaptureTestSamples.h"
#include "Engines/Program/ProgramSourceAudio.h"
#include "PixelBuffer/PixelBufferPool.h"
#include "Support/ThreadName.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace palomir {
namespace {

using test::interleavedSample;
using test::planarFloatSample;
using Key = ProgramSourceAudio::SourceKey;

// Values alternate left, right: {16384, -8192} is one frame, and six values are three frames.
CaptureAudioSample int16Stereo(const std::vector<std::int16_t>& samples)
{
    return interleavedSample(false, 16, 2, samples);
}

TEST(FrameSinkPictures, KeepsTheNewestPictureCountsEveryOneAndHoldsNoOther)
{
    FrameSink sink;
    const auto pool = PixelBufferPool::make(64, 36, PixelBuffer::Format::BGRA, 1);
    std::set<PixelBuffer*> distinct;
    for (std::uint8_t i = 0; i < 100; ++i) {
        PixelBufferRef picture = pool->buffer();
        picture->data()[0] = i;
        // The set keeps bare addresses and owns nothing, so a picture can go back to the pool. A
        // reused picture shows up as an address already in the set.
        distinct.insert(picture.get());
        sink.captureVideo(picture);
    }
    EXPECT_EQ(sink.framesDelivered(), 100u);
    ASSERT_TRUE(sink.frame());
    EXPECT_EQ(sink.frame()->data()[0], 99);
    // Each picture but the newest went back to the pool when the next came, and the pool handed it
    // out again: two pictures ever existed.
    EXPECT_EQ(distinct.size(), 2u);

    // A null picture is ignored: it is not counted and does not push out the last real one.
    sink.captureVideo(nullptr);
    EXPECT_EQ(sink.framesDelivered(), 100u);
    EXPECT_EQ(sink.frame()->data()[0], 99);
}

struct MeterCase {
    const char* what;
    std::vector<CaptureAudioSample> samples;
    std::vector<float> expected;
};

// Each case lists the samples for a new sink and the peaks expected after the last one. In the
// first case the left channel holds -32768, 100 and -5, so its peak is 32768 / 32767 = 1.0000305,
// just over 1. The right holds 0, 16384 and -16000 and gives 16384 / 32767 = 0.50001526.
std::vector<MeterCase> meterCases()
{
    // Sets known peaks before the integer formats that are not metered. Loud samples in those
    // formats would raise 0.5 and 0.25 if they were read, and an emptied list would show as well.
    const CaptureAudioSample half = int16Stereo({16384, -8192});
    return {
        {"16-bit interleaved stereo scales both signs by 1/32767",
         {int16Stereo({-32768, 0, 100, 16384, -5, -16000})},
         {1.0000305f, 0.50001526f}},
        {"24-bit integers leave the peaks as they were",
         {half, interleavedSample<std::uint8_t>(false, 24, 2, {0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0x7F})},
         {0.50001526f, 0.25000763f}},
        {"32-bit integers leave the peaks as they were",
         {half, interleavedSample<std::int32_t>(false, 32, 2, {2147483647, -2147483647})},
         {0.50001526f, 0.25000763f}},
        {"floats keep the largest value per channel across samples",
         {interleavedSample<float>(true, 32, 2, {0.5f, -0.1f}), interleavedSample<float>(true, 32, 2, {-0.2f, 0.3f})},
         {0.5f, 0.3f}},
        {"a change from two channels to one replaces the list",
         {interleavedSample<float>(true, 32, 2, {0.5f, 0.9f}), interleavedSample<float>(true, 32, 1, {-0.1f})},
         {0.1f}},
        {"planar stereo gives one peak per buffer in buffer order",
         {planarFloatSample({{0.25f, -0.5f}, {0.75f, 0.0f}})},
         {0.5f, 0.75f}},
        {"a buffer that reports no channels gives one peak of every sample",
         {interleavedSample<float>(true, 32, 0, {0.1f, -0.7f, 0.2f})},
         {0.7f}},
    };
}

TEST(FrameSinkMeter, PeaksPerChannelByFormatAndLayout)
{
    for (const auto& c : meterCases()) {
        SCOPED_TRACE(c.what);
        // Peaks build up inside a sink, so a shared one would carry one case's levels into the
        // next.
        FrameSink sink;
        for (const auto& sample : c.samples)
            sink.captureAudio(sample);
        // Taken once, after the last sample, because taking resets the peaks and would hide that
        // they are kept across samples.
        const std::vector<float> levels = sink.takeAudioLevels();
        ASSERT_EQ(levels.size(), c.expected.size());
        for (std::size_t i = 0; i < levels.size(); ++i)
            EXPECT_FLOAT_EQ(levels[i], c.expected[i]) << "channel " << i;
    }
}

TEST(FrameSinkMeter, TakingTheLevelsLeavesZerosOfTheSameLength)
{
    FrameSink sink;
    // These values are exact in binary floating point, so the vectors can be compared with ==.
    sink.captureAudio(interleavedSample<float>(true, 32, 3, {0.5f, 0.25f, 0.125f}));
    EXPECT_EQ(sink.takeAudioLevels(), (std::vector<float> {0.5f, 0.25f, 0.125f}));
    EXPECT_EQ(sink.takeAudioLevels(), (std::vector<float> {0, 0, 0}));
    EXPECT_EQ(sink.takeAudioLevels(), (std::vector<float> {0, 0, 0}));
}

TEST(FrameSinkMeter, ASampleWithoutADescriptionChangesNothing)
{
    FrameSink sink;
    // With a programme channel set, a sample that has frames would normally make a buffer. The
    // missing description is therefore what keeps the count at zero.
    sink.setProgrammeChannel(0);
    CaptureAudioSample sample = int16Stereo({1000, 2000});
    sample.format.reset();
    sink.captureAudio(sample);
    EXPECT_TRUE(sink.takeAudioLevels().empty());
    EXPECT_EQ(sink.pcmBuffersMade(), 0u);
}

// Through the process's real programme audio, as the hub's devices use it.
class FrameSinkProgramme : public ::testing::Test {
protected:
    // The programme audio outlives each test. Source 2 is chosen here so that sound for channel 2
    // is queued and sound for channel 3 is not.
    void SetUp() override { programme().setSource(Key::channel(2)); }
    void TearDown() override { programme().setSource(std::nullopt); }

    static ProgramSourceAudio& programme() { return ProgramSourceAudio::shared(); }
    static std::size_t queued() { return programme().queuedBuffers().first; }
};

TEST_F(FrameSinkProgramme, NoProgrammeChannelMakesNoBuffer)
{
    FrameSink sink;
    sink.captureAudio(planarFloatSample({{0.5f, 0.5f}, {0.5f, 0.5f}}));
    EXPECT_EQ(sink.pcmBuffersMade(), 0u);
    EXPECT_EQ(queued(), 0u);
    EXPECT_EQ(sink.takeAudioLevels().size(), 2u); // metered all the same
}

TEST_F(FrameSinkProgramme, EverySampleWithFramesReachesTheLaneOfItsChannel)
{
    FrameSink sink;
    sink.setProgrammeChannel(2);
    const std::vector<float> left {0.25f, -0.5f, 0.125f};
    const std::vector<float> right {-0.25f, 0.5f, 0.0625f};
    // Three samples of 1, 3 and 2 frames, the last one 16-bit interleaved. The mix below takes 4
    // frames, which is the first sample and the whole of the second. The integer sample is checked
    // by the counts alone.
    sink.captureAudio(planarFloatSample({{0.375f}, {-0.375f}}));
    sink.captureAudio(planarFloatSample({left, right}));
    sink.captureAudio(interleavedSample<std::int16_t>(false, 16, 2, {16384, -16384, 8192, -8192}));
    EXPECT_EQ(sink.pcmBuffersMade(), 3u);
    ASSERT_EQ(queued(), 3u);

    // Lane-shaped sound is queued as it came: the mix gives back every sample, in order.
    auto out = PCMBuffer::makeFloat(ProgramSourceAudio::kLaneRate, 2, 4);
    out->setFrameLength(4);
    programme().mix(*out);
    const std::vector<float> expectedLeft {0.375f, 0.25f, -0.5f, 0.125f};
    const std::vector<float> expectedRight {-0.375f, -0.25f, 0.5f, 0.0625f};
    EXPECT_EQ(std::vector<float>(out->floatChannel(0), out->floatChannel(0) + 4), expectedLeft);
    EXPECT_EQ(std::vector<float>(out->floatChannel(1), out->floatChannel(1) + 4), expectedRight);
}

TEST_F(FrameSinkProgramme, ASampleWithNoFramesHandsNothingOn)
{
    FrameSink sink;
    sink.setProgrammeChannel(2);
    // Two channels with no frames. The format is present, so it is the empty length that stops the
    // buffer from being made.
    CaptureAudioSample empty = planarFloatSample({{}, {}});
    sink.captureAudio(empty);
    EXPECT_EQ(sink.pcmBuffersMade(), 0u);
    EXPECT_EQ(queued(), 0u);
}

TEST_F(FrameSinkProgramme, ASampleForAnotherChannelIsMadeButNotQueued)
{
    FrameSink sink;
    sink.setProgrammeChannel(3);
    sink.captureAudio(planarFloatSample({{0.5f}, {0.5f}}));
    // The buffer is made whether or not the channel is on the programme. The choice by channel
    // comes later, so one buffer is made and none is queued.
    EXPECT_EQ(sink.pcmBuffersMade(), 1u);
    EXPECT_EQ(queued(), 0u);
}

TEST(FrameSinkThreads, DeliversOnTwoNamedThreadsOfItsOwnAndKeepsTheFullLabels)
{
    FrameSink sink;
    const CaptureBackend::Outputs outputs = sink.outputs();
    EXPECT_EQ(&outputs.delegate, &sink);
    EXPECT_EQ(outputs.videoQueue.name(), FrameSink::kVideoQueueLabel);
    EXPECT_EQ(outputs.audioQueue.name(), FrameSink::kAudioQueueLabel);
    // The queue's name is the full label while the thread carries its own shorter name, so the two
    // are checked apart. get() waits until the job has run on the queue's thread.
    EXPECT_EQ(outputs.videoQueue.submit([] { return ThreadName::current(); }).get(), "camera");
    EXPECT_EQ(outputs.audioQueue.submit([] { return ThreadName::current(); }).get(), "camera audio");
}

TEST(FrameSinkRecording, TheFinishedHookPassesTheOutcomeOn)
{
    FrameSink sink;
    sink.recordingFinished("/tmp/ignored.mov", std::nullopt); // no hook set: nothing happens
    std::string path;
    std::optional<std::string> error;
    // The hook fills locals by reference, and they are read straight after the call. This holds
    // because the hook runs before recordingFinished returns.
    sink.onRecordingFinished = [&](const std::string& p, const std::optional<std::string>& e) {
        path = p;
        error = e;
    };
    sink.recordingFinished("/takes/Cam 1.mov", std::string("The disk is full."));
    EXPECT_EQ(path, "/takes/Cam 1.mov");
    EXPECT_EQ(error, "The disk is full.");
}

} // namespace
} // namespace palomir
