// The simulator's burnt-in frame number as the tests read it back from pictures and files: from
// the simulator's own pictures, whole and at half size, and never from a picture without one.
#include "PixelBuffer/PixelBuffer.h"
#include "TestSupport/MediaCore/LumaPicture.h"
#include "TestSupport/MediaCore/SimFrameNumber.h"
#include "sim/SimPicture.h"

#include <gtest/gtest.h>

#include <cstring>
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

} // namespace
} // namespace palomir
