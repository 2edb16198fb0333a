// The simulator's burnt-in frame number as the tests read it back from pictures and files: from
// the simulator's own pictures, whole and at half size, and never from a picture without one; and
// the simulator's picture itself, brought from frame to frame as its devices bring it.
#include "PixelBuffer/PixelBuffer.h"
#include "TestSupport/MediaCore/FfmpegPictures.h"
#include "TestSupport/MediaCore/LumaPicture.h"
#include "TestSupport/MediaCore/SimFrameNumber.h"
#include "TestSupport/TempHome.h"
#include "Writer/ChannelWriter.h"
#include "sim/SimPicture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace palomir {
namespace {

PixelBufferRef simulatorPicture(std::uint32_t width, std::uint32_t height, std::int64_t number)
{
    PixelBufferRef picture = PixelBuffer::make(width, height, PixelBuffer::Format::UYVY);
    std::vector<std::uint8_t> painted;
    sim::SimPicture::paint(painted, width, height, std::int64_t(width) * 2, number);
    for (std::uint32_t y = 0; y < height; ++y)
        std::memcpy(picture->row(y), painted.data() + std::size_t(y) * width * 2, std::size_t(width) * 2);
    return picture;
}

TEST(SimFrameNumber, ReadsWhatTheSimulatorBurntInWholeAndAtHalfSize)
{
    // The bar crosses the digits' row at some numbers (every 8 pixels a frame).
    constexpr std::int64_t kNumbers[] = {0, 7, 25, 1234, 90817, 4000000001};
    for (const std::int64_t number : kNumbers) {
        const PixelBufferRef picture = simulatorPicture(1920, 1080, number);
        EXPECT_EQ(test::SimFrameNumber::read(test::LumaPicture::of(*picture)), number);
        EXPECT_EQ(test::SimFrameNumber::read(test::LumaPicture::of(*picture, 2)), number) << "half size";
    }
}

// A device brings its picture from frame to frame by repainting what moved: every frame it holds is
// byte for byte the picture painted whole, across the bar's wrap at the right edge, numbers that
// gain or lose digits (an offset set back), odd sizes and rows padded past the picture, and
// pictures too short or narrow for the digits.
TEST(SimFrameNumber, APictureBroughtFromFrameToFrameIsThePicturePaintedWhole)
{
    struct Case {
        std::int64_t width, height, rowBytes;
        std::vector<std::int64_t> numbers;
    };
    const Case cases[] = {
        {1920, 1080, 3840, {0, 1, 2, 9, 10, 11, 99, 100, 236, 237, 238, 239, 240, 5}},
        {1280, 720, 2560 + 64, {155, 156, 157, 158, 159, 160, 1000, 1001, 7}},
        {333, 41, 680, {0, 1, 40, 41, 42, 43, 123456789, 3}},
        {63, 7, 128, {0, 1, 7, 8, 9, 10, 99999}},
        {1, 3, 4, {0, 1, 12}},
    };
    for (const auto& [width, height, rowBytes, numbers] : cases) {
        sim::SimPicture held;
        for (const std::int64_t number : numbers) {
            SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + " frame " + std::to_string(number));
            std::vector<std::uint8_t> whole;
            sim::SimPicture::paint(whole, width, height, rowBytes, number);
            const std::uint8_t* brought = held.update(width, height, rowBytes, number);
            ASSERT_EQ(std::memcmp(brought, whole.data(), whole.size()), 0);
        }
    }
    // A new size is painted whole.
    sim::SimPicture held;
    held.update(1920, 1080, 3840, 12);
    std::vector<std::uint8_t> whole;
    sim::SimPicture::paint(whole, 1280, 720, 2560, 13);
    EXPECT_EQ(std::memcmp(held.update(1280, 720, 2560, 13), whole.data(), whole.size()), 0);
}

TEST(SimFrameNumber, ReadsNothingFromOtherPictures)
{
    const std::uint32_t width = 1920, height = 1080;
    EXPECT_EQ(test::SimFrameNumber::read(test::LumaPicture(width, height, std::vector<std::uint8_t>(width * height, 16))),
              std::nullopt);
    EXPECT_EQ(test::SimFrameNumber::read(test::LumaPicture(width, height, std::vector<std::uint8_t>(width * height, 235))),
              std::nullopt);
    // The simulator's picture read as if it were a narrower input's: the cells fall off the digits.
    const PixelBufferRef picture = simulatorPicture(width, height, 1234);
    EXPECT_NE(test::SimFrameNumber::read(test::LumaPicture::of(*picture), 1280), 1234);
}

// A take's file reads back each picture it holds once: a slot its writer lost (its queue was full)
// is a gap in the numbers, never the picture before it read twice.
TEST(SimFrameNumber, EachPictureOfATakeIsReadOnceWhateverSlotsItMisses)
{
    test::TempHome home;
    ChannelWriter writer;
    const WriterFormat format{320, 180, 1, 25};
    ASSERT_EQ(writer.open((home.root() / "gaps").string(), "", PALOMIR_CODEC_PRORES_422_PROXY, 0, format),
              std::nullopt);
    const std::vector<std::int64_t> slots = {0, 1, 2, 4, 5, 9, 10};
    std::vector<std::optional<std::int64_t>> burnt;
    for (const std::int64_t slot : slots) {
        ASSERT_TRUE(writer.appendVideo(simulatorPicture(format.width, format.height, 600 + slot), slot));
        burnt.emplace_back(600 + slot);
    }
    writer.close();
    ASSERT_FALSE(writer.failed()) << writer.failureReason();
    EXPECT_EQ(test::FfmpegPictures::simulatorFrameNumbers(writer.filePath()), burnt);
}

} // namespace
} // namespace palomir
