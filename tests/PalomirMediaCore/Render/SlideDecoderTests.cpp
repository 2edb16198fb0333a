/*
 * Checks the decoding of still picture files into BGRA pixel buffers, using pictures that ffmpeg
 * draws on the spot. Each test has a folder of its own, writes its files there, decodes them by
 * path, and compares size and pixels or expects an empty result. The folder goes when the test
 * ends.
 */
#include "Render/SlideDecoder.h"

#include "TestSupport/MediaCore/FfmpegPictures.h"
#include "PixelBuffer/PixelBuffer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace palomir {
namespace {

using test::FfmpegPictures;

class SlideDecoderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and test name keep tests running at the same time in separate processes
        // out of each other's folders.
        folder_ = std::filesystem::temp_directory_path()
                  / ("slide-decoder-" + std::to_string(::getpid()) + "-"
                     + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // The extension of `name` picks ffmpeg's output format. A failed run is recorded but the path
    // is still returned, so the decode after it fails too.
    std::filesystem::path make(const std::string& name, const std::string& source, const std::string& options = "")
    {
        std::filesystem::path file = folder_ / name;
        EXPECT_TRUE(FfmpegPictures::run("-f lavfi -i '" + source + "' -frames:v 1 " + options + " '" + file.string()
                                        + "'"));
        return file;
    }

    std::filesystem::path folder_;
};

TEST_F(SlideDecoderTest, ReadsTheCommonImageFormatsAsBGRAOfTheirOwnSize)
{
    for (const std::string name : {"slide.png", "slide.jpg", "slide.tiff", "slide.bmp", "slide.webp"}) {
        PixelBufferRef picture = SlideDecoder::decodeFile(make(name, "color=c=0x3060C0:s=96x54"));
        ASSERT_TRUE(picture) << name;
        EXPECT_EQ(picture->format(), PixelBuffer::Format::BGRA);
        EXPECT_EQ(picture->width(), 96u) << name;
        EXPECT_EQ(picture->height(), 54u) << name;
        // Pixel 48 of row 27, four bytes each, stored blue first: 0x3060C0 reads C0, 60, 30. The
        // margin of 4 allows for lossy formats.
        const std::uint8_t* centre = picture->row(27) + 4 * 48;
        EXPECT_NEAR(centre[0], 0xC0, 4) << name;
        EXPECT_NEAR(centre[1], 0x60, 4) << name;
        EXPECT_NEAR(centre[2], 0x30, 4) << name;
        EXPECT_EQ(centre[3], 255) << name;
    }
}

TEST_F(SlideDecoderTest, StraightAlphaComesOutPremultiplied)
{
    // Stored as red 255, green 128, blue 0 at alpha 127.
    PixelBufferRef picture = SlideDecoder::decodeFile(make("alpha.png", "color=c=0xFF8000@0.5:s=8x8,format=rgba"));
    ASSERT_TRUE(picture);
    const std::uint8_t* p = picture->row(4) + 16;
    EXPECT_EQ(p[3], 127);
    // Each colour is scaled by alpha / 255: green is 128 × 127 / 255 = 63.75, rounded to 64.
    EXPECT_EQ(p[2], 127);
    EXPECT_EQ(p[1], 64);
    EXPECT_EQ(p[0], 0);
}

TEST_F(SlideDecoderTest, OversizedMoviesAndJunkAreUnreadable)
{
    // 8192 is the largest side accepted. RGB comes before the crop because subsampled chroma would
    // round an odd 8193 to even.
    EXPECT_TRUE(SlideDecoder::decodeFile(make("edge.png", "color=s=8194x8,format=rgb24,crop=8192:8")));
    EXPECT_FALSE(SlideDecoder::decodeFile(make("wide.png", "color=s=8194x8,format=rgb24,crop=8193:8")));
    EXPECT_FALSE(SlideDecoder::decodeFile(make("tall.png", "color=s=8x8194,format=rgb24,crop=8:8193")));
    EXPECT_FALSE(SlideDecoder::decodeFile(make("movie.mkv", "testsrc2=s=64x36", "-c:v ffv1")));
    EXPECT_FALSE(SlideDecoder::decodeFile(folder_ / "missing.png"));
    std::ofstream(folder_ / "junk.png") << "not a picture at all";
    EXPECT_FALSE(SlideDecoder::decodeFile(folder_ / "junk.png"));
    // A PNG cut short after its header.
    std::filesystem::path whole = make("cut.png", "testsrc2=s=64x36");
    // The signature and IHDR chunk take 33 bytes, so the size survives the cut.
    std::filesystem::resize_file(whole, 60);
    EXPECT_FALSE(SlideDecoder::decodeFile(whole));
}

} // namespace
} // namespace palomir
