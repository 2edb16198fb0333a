/*
 * Feeds NDIVideoCopy hand-made sender frames and checks which it accepts and that accepted pixels
 * arrive unchanged. SentPicture owns the bytes and a frame that points at them; one table of cases
 * goes through a single NDIVideoCopy, so accepted and refused pictures follow each other in the
 * same object.
 */
#include "NDI/NDIVideoCopy.h"
#include "PixelBuffer/PixelBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace palomir;

namespace {

// The first character is the lowest byte.
constexpr std::uint32_t kFourCCUYVY = 'U' | ('Y' << 8) | ('V' << 16) | (std::uint32_t('Y') << 24);

// A sender's picture: `height` rows `stride` bytes apart, each byte numbered.
struct SentPicture {
    SentPicture(std::uint32_t fourCC, std::int32_t width, std::int32_t height, std::int32_t stride)
        : bytes(std::size_t(std::max(stride, 0)) * std::size_t(std::max(height, 0)))
    {
        // The values wrap at 256. With 260-byte rows each row starts 28 higher than the one before
        // (1820 mod 256), so a row read from the wrong offset shows.
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = std::uint8_t(i * 7);
        // The frame borrows the vector's storage and is valid only while this object lives.
        frame = {width, height, fourCC, 25, 1, 16.0f / 9, 1, 0, bytes.data(), stride, nullptr, 0};
    }
    std::vector<std::uint8_t> bytes;
    ndi::VideoFrame frame {};
};

// Size, stride and pixel format come from the sender: only BGRA and BGRX pictures whose rows hold
// their width are copied, and then every row whole.
TEST(NDIVideoCopy, OnlyBGRAPicturesWithWholeRowsAreCopiedAndThoseExactly)
{
    struct Case {
        const char* what;
        std::uint32_t fourCC;
        std::int32_t width, height, stride;
        bool copied;
    };
    // A row needs four bytes a pixel: 63 pixels take 252 of the 260 bytes, leaving 8 of padding,
    // while 64 pixels need 256 and do not fit in 252.
    const Case cases[] = {
        {"BGRA, packed rows", ndi::kFourCCBGRA, 64, 36, 256, true},
        {"BGRX, padded rows", ndi::kFourCCBGRX, 63, 35, 260, true},
        {"UYVY, two bytes a pixel", kFourCCUYVY, 64, 36, 128, false},
        {"BGRA rows shorter than the width", ndi::kFourCCBGRA, 64, 36, 252, false},
        {"no stride", ndi::kFourCCBGRA, 64, 36, 0, false},
        {"wider than the limit", ndi::kFourCCBGRA, NDIVideoCopy::kMaxSide + 1, 1, (NDIVideoCopy::kMaxSide + 1) * 4, false},
        {"no height", ndi::kFourCCBGRA, 64, 0, 256, false},
    };
    NDIVideoCopy copy;
    for (const auto& c : cases) {
        SentPicture sent(c.fourCC, c.width, c.height, c.stride);
        const auto buffer = copy.copy(sent.frame);
        ASSERT_EQ(bool(buffer), c.copied) << c.what;
        if (!buffer)
            continue;
        ASSERT_EQ(buffer->width(), std::uint32_t(c.width)) << c.what;
        ASSERT_EQ(buffer->height(), std::uint32_t(c.height)) << c.what;
        // Rows are compared one by one and only over the pixels, since the copy's own row spacing
        // and padding may differ from the sender's.
        for (std::int32_t y = 0; y < c.height; ++y)
            ASSERT_EQ(std::memcmp(buffer->row(std::uint32_t(y)), sent.bytes.data() + std::size_t(y) * std::size_t(c.stride),
                                  std::size_t(c.width) * 4),
                      0)
                << c.what << ", row " << y;
    }
}

} // namespace
