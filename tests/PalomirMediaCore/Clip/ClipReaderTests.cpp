/*
 * Opens prepared clips with ClipReader, seeks, and checks the pictures and sound it then delivers.
 * The order of calls matters: open chooses the file, but reads give nothing until a seek has set
 * the starting point. In counted.mov the content tells its own place, since pictures carry their
 * number and the sound is a ramp rising with time, so the tests can compare what was decoded with
 * the time it claims. Other clips cover failures to open, mono sound and six-channel sound.
 */
#include "Clip/ClipReader.h"
#include "PixelBuffer/PixelBuffer.h"

#include "TestSupport/CountedFrame.h"
#include "TestSupport/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace palomir {
namespace {

std::string clipFile(const std::string& name)
{
    return std::string(PALOMIR_TEST_CLIPS) + "/" + name;
}

float peakOf(const PCMBuffer& buffer, int channel)
{
    // Null unless the buffer is planar float, so callers must pass only such buffers.
    const float* samples = buffer.floatChannel(channel);
    float peak = 0;
    for (std::uint32_t i = 0; i < buffer.frameLength(); ++i)
        peak = std::max(peak, std::fabs(samples[i]));
    return peak;
}

// Every sound buffer from the latest seek on, channel 0 joined up.
std::vector<float> firstChannel(ClipReader& reader)
{
    std::vector<float> samples;
    // Starts wherever the reader stands: buffers the caller has already taken since the seek are
    // not in the result.
    while (PCMBufferRef buffer = reader.nextAudio()) {
        EXPECT_EQ(buffer->sampleRate(), 48000);
        EXPECT_TRUE(buffer->hasFloatChannels());
        samples.insert(samples.end(), buffer->floatChannel(0), buffer->floatChannel(0) + buffer->frameLength());
    }
    return samples;
}

TEST(ClipReader, OpensMoviesAndNamesWhyOthersCannotBeRead)
{
    test::TempHome home;
    const std::string garbage = (home.root() / "garbage.mp4").string();
    // The unnamed stream closes here, so the text is on disk before the reader opens the file.
    std::ofstream(garbage) << "this is not a movie at all";
    struct Case {
        std::string file;
        double duration;
        std::optional<std::string> failure;
    };
    const std::vector<Case> cases {
        {clipFile("counted.mov"), 2.0, std::nullopt},
        {clipFile("long.mp4"), 20.0, std::nullopt},
        {clipFile("short.mp4"), 0.03, std::nullopt},
        {clipFile("sound.m4a"), 0, "it has no video track"},
        {clipFile("wide.mkv"), 0, "it is not a movie Palomir can read, or it is damaged"},
        {clipFile("absent.mp4"), 0, "the file is no longer there; choose it again"},
        {garbage, 0, "it is not a movie Palomir can read, or it is damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // A new reader for each case, so a failed open cannot lean on a file opened before it.
        ClipReader reader;
        const ClipReader::Opened opened = reader.open(c.file);
        // No failure text means success; the refused files also report a duration of 0.
        EXPECT_EQ(opened.failure, c.failure);
        EXPECT_NEAR(opened.duration, c.duration, 0.001);
        if (c.failure) {
            EXPECT_EQ(reader.seek(0), std::nullopt) << "a seek without a file does nothing";
            EXPECT_FALSE(reader.nextFrame());
        }
    }
}

TEST(ClipReader, ReadsNothingBeforeASeekStartsTheRead)
{
    ClipReader reader;
    EXPECT_FALSE(reader.nextFrame());
    ASSERT_FALSE(reader.open(clipFile("counted.mov")).failure);
    // Opening alone does not place the reader at the start; even reading from 0 needs seek(0).
    EXPECT_FALSE(reader.nextFrame());
    EXPECT_FALSE(reader.nextAudio());
}

TEST(ClipReader, ReadsEveryPictureInOrderAsBGRA)
{
    ClipReader reader;
    ASSERT_FALSE(reader.open(clipFile("counted.mov")).failure);
    ASSERT_EQ(reader.seek(0), std::nullopt);
    int count = 0;
    while (std::optional<ClipReader::Frame> frame = reader.nextFrame()) {
        ASSERT_EQ(frame->buffer->format(), PixelBuffer::Format::BGRA);
        ASSERT_EQ(frame->buffer->width(), 320u);
        ASSERT_EQ(frame->buffer->height(), 240u);
        // 25 pictures a second, so picture 10 begins at 0.4 s.
        EXPECT_NEAR(frame->time, count * 0.04, 1e-6);
        // Reads the number out of the pixels themselves, so a right time stamp on the wrong
        // picture still fails.
        EXPECT_EQ(test::countedFrameNumber(frame->buffer->data(), frame->buffer->bytesPerRow()), count);
        ++count;
    }
    // 2.0 s at 0.04 s a picture.
    EXPECT_EQ(count, 50);
    EXPECT_FALSE(reader.nextFrame()) << "the end stays the end";
}

// A seek decodes forward from the key frame at or before the point (counted.mov has one each
// second) and gives first the picture on show there; the next read goes on from it.
TEST(ClipReader, SeekGivesThePictureOnShowAtThePoint)
{
    struct Case {
        double to;
        int picture; // the last that begins at or before the point
    };
    ClipReader reader;
    ASSERT_FALSE(reader.open(clipFile("counted.mov")).failure);
    // Point 1.5 falls at 37.5 pictures, so picture 37, begun at 1.48, is on show. Points 1.0 and
    // 1.52 fall exactly on pictures 25 and 38, where a rounding slip would give the one before. A
    // point before the start counts as 0. One reader serves all the cases, so the seeks go
    // backward as well as forward.
    for (const Case c : {Case {1.5, 37}, Case {0.3, 7}, Case {1.0, 25}, Case {1.52, 38}, Case {1.99, 49}, Case {-3, 0}}) {
        SCOPED_TRACE(c.to);
        ASSERT_EQ(reader.seek(c.to), std::nullopt);
        std::optional<ClipReader::Frame> frame = reader.nextFrame();
        ASSERT_TRUE(frame);
        EXPECT_NEAR(frame->time, c.picture * 0.04, 1e-6);
        EXPECT_EQ(test::countedFrameNumber(frame->buffer->data(), frame->buffer->bytesPerRow()), c.picture);
        // Picture 49 is the last of the 50, so nothing follows it.
        if (c.picture < 49) {
            std::optional<ClipReader::Frame> after = reader.nextFrame();
            ASSERT_TRUE(after);
            EXPECT_EQ(test::countedFrameNumber(after->buffer->data(), after->buffer->bytesPerRow()), c.picture + 1);
        }
        // Sound restarts at the new point itself: the ramp tells its own time.
        PCMBufferRef sound = reader.nextAudio();
        ASSERT_TRUE(sound);
        // The ramp rises by 0.25 a second, so dividing a sample by 0.25 gives its time: after a
        // seek to 1.5 the first sample is about 0.375. The picture may have begun earlier, at
        // 1.48, but the sound does not.
        EXPECT_NEAR(sound->floatChannel(0)[0] / 0.25f, std::max(c.to, 0.0), 0.001);
    }
}

TEST(ClipReader, SoundIsTheFilesOwnAt48kHzFloatPlanar)
{
    ClipReader reader;
    ASSERT_FALSE(reader.open(clipFile("counted.mov")).failure);
    ASSERT_EQ(reader.seek(0), std::nullopt);
    const std::vector<float> ramp = firstChannel(reader);
    // 2 s at 48000 samples a second: nothing is lost or repeated where buffers join.
    ASSERT_EQ(ramp.size(), 96000u);
    // The stride of 997 checks 97 samples spread over the whole clip and does not keep step with
    // round buffer sizes.
    for (std::size_t i = 0; i < ramp.size(); i += 997)
        ASSERT_NEAR(ramp[i], 0.25 * static_cast<double>(i) / 48000, 1e-5) << "sample " << i;

    ClipReader aac; // mono AAC in MP4
    ASSERT_FALSE(aac.open(clipFile("long.mp4")).failure);
    ASSERT_EQ(aac.seek(0), std::nullopt);
    PCMBufferRef buffer = aac.nextAudio();
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->channelCount(), 1);
    // The clip lasts 20 s; the bound of 19 leaves room for the buffer already taken above and for
    // what the codec may trim.
    EXPECT_GT(firstChannel(aac).size(), 19u * 48000);
}

TEST(ClipReader, FillsEveryChannelAndSilencesThoseTheDecoderDidNotDeliver)
{
    struct Case {
        int delivered; // 0: the decoder delivers all six
        int sounding;
    };
    for (const Case c : {Case {0, 6}, Case {2, 2}, Case {1, 1}}) {
        SCOPED_TRACE(c.delivered);
        // The limit makes the decoder hand over fewer channels than the file has, which the reader
        // must make up for.
        ClipReader reader({.threads = 0, .deliveredChannelLimit = c.delivered});
        ASSERT_FALSE(reader.open(clipFile("six.mov")).failure);
        ASSERT_EQ(reader.seek(0), std::nullopt);
        std::vector<float> peaks(6, 0.0f);
        while (PCMBufferRef buffer = reader.nextAudio()) {
            // The channel count stays the file's own six even when the decoder delivers one or
            // two.
            ASSERT_EQ(buffer->channelCount(), 6);
            for (int channel = 0; channel < 6; ++channel)
                peaks[channel] = std::max(peaks[channel], peakOf(*buffer, channel));
        }
        // Peaks are gathered over the whole clip first. Sounding channels need only come near
        // their level, but the filled ones must be exactly 0, so stale memory in them would show.
        for (int channel = 0; channel < 6; ++channel) {
            if (channel < c.sounding)
                EXPECT_GT(peaks[channel], 0.45f) << "channel " << channel;
            else
                EXPECT_EQ(peaks[channel], 0.0f) << "channel " << channel;
        }
    }
}

} // namespace
} // namespace palomir
