#include "Feed/CameraFrameConverter.h"

#include "PixelBuffer/PixelBuffer.h"
#include "TestSupport/ShellCommand.h"
#include "TestSupport/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace palomir {
namespace {

using Format = CameraFrameConverter::Format;

std::vector<std::uint8_t> readBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A 1080p test picture made by the ffmpeg command line in the camera's format, and ffmpeg's own
// BGRA conversion of that same frame.
class CameraFrameConverterTest : public testing::Test {
protected:
    struct Made {
        std::vector<std::uint8_t> frame;
        std::vector<std::uint8_t> reference;
    };

    Made make(const std::string& name, const std::string& encode, const std::string& decodeInput)
    {
        const std::string frame = (home.root() / name).string();
        const std::string reference = frame + ".bgra";
        const std::string source = "ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=1 -frames:v 1 ";
        EXPECT_EQ(test::runShell(source + encode + " '" + frame + "'").status, 0);
        EXPECT_EQ(test::runShell("ffmpeg -loglevel error -y " + decodeInput + " -i '" + frame
                                 + "' -pix_fmt bgra -f rawvideo '" + reference + "'")
                      .status,
                  0);
        return {readBytes(frame), readBytes(reference)};
    }

    struct Difference {
        int largest = 0;
        double mean = 0;
    };

    // How far the picture's channel values lie from the reference's.
    static Difference difference(const PixelBuffer& picture, const std::vector<std::uint8_t>& reference)
    {
        Difference result;
        std::uint64_t total = 0;
        for (std::uint32_t y = 0; y < picture.height(); ++y)
            for (std::uint32_t x = 0; x < picture.width() * 4; ++x) {
                const int d = std::abs(int(picture.row(y)[x]) - int(reference[(y * picture.width()) * 4 + x]));
                result.largest = std::max(result.largest, d);
                total += d;
            }
        result.mean = double(total) / (double(picture.width()) * picture.height() * 4);
        return result;
    }

    test::TempHome home;
};

TEST_F(CameraFrameConverterTest, EachFormatMatchesFfmpegsOwnConversionOfTheSameFrame)
{
    struct Case {
        const char* name;
        Format format;
        std::uint32_t bytesPerLine;
        const char* encode;
        const char* decodeInput;
    };
    const Case cases[] = {
        {"yuyv", Format::yuyv, 3840, "-pix_fmt yuyv422 -f rawvideo", "-f rawvideo -pix_fmt yuyv422 -s 1920x1080"},
        {"nv12", Format::nv12, 1920, "-pix_fmt nv12 -f rawvideo", "-f rawvideo -pix_fmt nv12 -s 1920x1080"},
        {"mjpeg", Format::mjpeg, 0, "-pix_fmt yuvj422p -q:v 3 -f mjpeg", "-f mjpeg"},
    };
    CameraFrameConverter converter;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Made made = make(c.name, c.encode, c.decodeInput);
        ASSERT_EQ(made.reference.size(), 1920u * 1080 * 4);
        PixelBufferRef picture = converter.convert({c.format, 1920, 1080, c.bytesPerLine, made.frame});
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->format(), PixelBuffer::Format::BGRA);
        EXPECT_EQ(picture->width(), 1920u);
        EXPECT_EQ(picture->height(), 1080u);
        const Difference d = difference(*picture, made.reference);
        if (c.format == Format::mjpeg) {
            // turbojpeg's decode and chroma upsampling are not ffmpeg's: hard colour edges differ
            // by far more than 2, so the JPEG path is held to ffmpeg's picture on average.
            EXPECT_LE(d.mean, 1.0) << "largest " << d.largest;
        } else {
            EXPECT_LE(d.largest, 2);
        }
    }
}

TEST_F(CameraFrameConverterTest, FramesThatDoNotHoldTheirSizeAreRefused)
{
    CameraFrameConverter converter;
    const std::vector<std::uint8_t> bytes(64 * 48 * 2, 0x80);
    EXPECT_TRUE(converter.convert({Format::yuyv, 64, 48, 128, bytes}));
    EXPECT_FALSE(converter.convert({Format::yuyv, 64, 49, 128, bytes}));      // a row short
    EXPECT_FALSE(converter.convert({Format::yuyv, 64, 48, 100, bytes}));      // lines narrower than the picture
    EXPECT_FALSE(converter.convert({Format::nv12, 64, 48, 64, std::span(bytes).first(64 * 48)})); // no chroma
    EXPECT_TRUE(converter.convert({Format::nv12, 64, 48, 64, std::span(bytes).first(64 * 72)}));
    EXPECT_FALSE(converter.convert({Format::yuyv, 0, 48, 128, bytes}));
    EXPECT_FALSE(converter.convert({Format::mjpeg, 64, 48, 0, bytes})); // not a JPEG

    // A JPEG whose header claims more than 8192 on a side.
    const std::string big = (home.root() / "wide.jpg").string();
    ASSERT_EQ(test::runShell("ffmpeg -loglevel error -y -f lavfi -i color=size=8200x16:rate=1 -frames:v 1 -pix_fmt yuvj420p "
                             "-f mjpeg '" + big + "'").status,
              0);
    EXPECT_FALSE(converter.convert({Format::mjpeg, 0, 0, 0, readBytes(big)}));
}

} // namespace
} // namespace palomir
