/*
 * Checks the decoder with JPEGs made on the spot: flat pictures must come back at their own size
 * and colour, and damaged or oversized input must give no picture. The oversized cases are small
 * valid JPEGs whose header is patched, so no huge picture is ever encoded.
 */
#include "Feed/JPEGDecoder.h"

#include "FeedFixtures.h"
#include "PixelBuffer/PixelBuffer.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace palomir {
namespace {

// Rewrites the frame header's height and width (the SOF0 segment) of a baseline JPEG.
std::vector<std::uint8_t> claimingSize(std::vector<std::uint8_t> jpeg, std::uint16_t width, std::uint16_t height)
{
    // Starts after the two-byte start-of-image marker, and the bound keeps the write at i + 8
    // inside the vector. Values go in high byte first: 8193 becomes 0x20, 0x01. Without an SOF0
    // marker the bytes come back unchanged.
    for (std::size_t i = 2; i + 8 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 5] = std::uint8_t(height >> 8);
            jpeg[i + 6] = std::uint8_t(height);
            jpeg[i + 7] = std::uint8_t(width >> 8);
            jpeg[i + 8] = std::uint8_t(width);
            break;
        }
    }
    return jpeg;
}

TEST(JPEGDecoder, DecodesToOpaqueBGRAOfThePicturesOwnSize)
{
    JPEGDecoder decoder;
    // 33 x 17 does not fill whole 16 x 16 blocks of 4:2:0 chroma, so the padding must be cropped
    // away.
    for (auto [width, height] : {std::pair {64, 36}, std::pair {33, 17}}) {
        const auto jpeg = test::flatJpeg(width, height, 200, 100, 50);
        PixelBufferRef picture = decoder.decode(jpeg);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->width(), std::uint32_t(width));
        EXPECT_EQ(picture->height(), std::uint32_t(height));
        EXPECT_EQ(picture->format(), PixelBuffer::Format::BGRA);
        const std::uint8_t* pixel = picture->row(std::uint32_t(height / 2)) + (width / 2) * 4;
        // JPEG is lossy, so the colours may be off by a little, but alpha must be exactly 255.
        EXPECT_NEAR(pixel[0], 200, 3);
        EXPECT_NEAR(pixel[1], 100, 3);
        EXPECT_NEAR(pixel[2], 50, 3);
        EXPECT_EQ(pixel[3], 255);
    }
}

TEST(JPEGDecoder, RefusesWhatIsNotAnAcceptablePicture)
{
    const auto good = test::flatJpeg(16, 16, 1, 2, 3);
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"not a JPEG", {'h', 'e', 'l', 'l', 'o'}},
        {"header only", std::vector<std::uint8_t>(good.begin(), good.begin() + 20)},
        {"claims 65535 x 65535", claimingSize(good, 65535, 65535)},
        {"claims 8193 wide", claimingSize(good, 8193, 16)},
        {"claims 8193 high", claimingSize(good, 16, 8193)},
    };
    JPEGDecoder decoder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(decoder.decode(c.bytes));
    }
    // The same decoder has just refused every case above; a refusal must not spoil the next
    // decode.
    EXPECT_TRUE(decoder.decode(good));
}

} // namespace
} // namespace palomir
