/*
 * Pins which shapes PCMBuffer::make accepts and how a buffer's planes, byte counts, float access
 * and frame length follow from its layout. A refused shape gives a null pointer, so callers have
 * to check the result before using it.
 */
#include "Audio/PCMBuffer.h"

#include <gtest/gtest.h>

#include <limits>

using namespace palomir;

namespace {

TEST(PCMBuffer, MakeRefusesShapesBeyondItsBounds)
{
    struct Row {
        const char* name;
        int channels;
        PCMFormat format;
        std::uint32_t frames;
        bool made;
    };
    // The last row tests the total size: 64 channels of 8 bytes make 512 bytes a frame, while
    // stereo at the same frame capacity, 16 bytes a frame, is accepted.
    const Row rows[] = {
        {"stereo float", 2, PCMFormat::float32, 1024, true},
        {"no channel", 0, PCMFormat::float32, 1024, false},
        {"negative channels", -2, PCMFormat::int16, 1024, false},
        {"most channels", PCMBuffer::kMaxChannels, PCMFormat::int16, 1024, true},
        {"one channel too many", PCMBuffer::kMaxChannels + 1, PCMFormat::int16, 1024, false},
        {"no frames", 2, PCMFormat::float32, 0, false},
        {"most frames", 2, PCMFormat::float64, PCMBuffer::kMaxFrameCapacity, true},
        {"one frame too many", 1, PCMFormat::int16, PCMBuffer::kMaxFrameCapacity + 1, false},
        {"more bytes than the bound", 64, PCMFormat::float64, PCMBuffer::kMaxFrameCapacity, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(PCMBuffer::make(48000, row.channels, row.format, false, row.frames) != nullptr, row.made);
    }
}

TEST(PCMBuffer, PlanesFollowTheLayoutAndOnlyPlanarFloatHasFloatChannels)
{
    auto planar = PCMBuffer::make(44100, 3, PCMFormat::int16, false, 100);
    ASSERT_TRUE(planar);
    EXPECT_EQ(planar->planeCount(), 3);
    // Counts one plane's share: 2 bytes for planar 16-bit sound even with three channels, but 2 *
    // 4 = 8 for interleaved stereo float below.
    EXPECT_EQ(planar->bytesPerFrame(), 2u);
    // Planes lie one after another: 100 frames of 2 bytes put the second 200 bytes after the
    // first.
    EXPECT_EQ(planar->plane(1) - planar->plane(0), 200);
    EXPECT_EQ(planar->plane(3), nullptr);
    EXPECT_FALSE(planar->hasFloatChannels());
    EXPECT_EQ(planar->floatChannel(0), nullptr);

    auto interleaved = PCMBuffer::make(48000, 2, PCMFormat::float32, true, 100);
    EXPECT_EQ(interleaved->planeCount(), 1);
    EXPECT_EQ(interleaved->bytesPerFrame(), 8u);
    EXPECT_FALSE(interleaved->hasFloatChannels());

    auto programme = PCMBuffer::makeFloat(48000, 2, 1024);
    EXPECT_TRUE(programme->hasFloatChannels());
    EXPECT_EQ(programme->frameLength(), 0u);
    // A length beyond the capacity is cut to it, here from 5000 to 1024, so the frame length
    // cannot point past the storage.
    programme->setFrameLength(5000);
    EXPECT_EQ(programme->frameLength(), 1024u);
    EXPECT_EQ(programme->floatChannel(1)[1023], 0.0f); // starts as silence
}

} // namespace
