#include "Feed/CameraFrameConverter.h"

#include "PixelBuffer/PixelBuffer.h"
#include "TestSupport/ShellCommand.h"
#include "TestSupport/TempHome.h"

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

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
            // by far more than 2, so the JPEG path is held to ffmpeg's picture on average. Its
            // inverse DCT also rounds a component 1 away from ffmpeg's here and there, so even
            // ffmpeg's own upsampling and colour conversion of turbojpeg's planes differ by 3.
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

// Bytes that end where an unreadable page begins, so a read past their end faults.
class CameraFrameAtGuardPage {
public:
    explicit CameraFrameAtGuardPage(const std::vector<std::uint8_t>& bytes)
    {
        const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        mapped_ = (bytes.size() + page - 1) / page * page + page;
        base_ = static_cast<std::uint8_t*>(::mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        EXPECT_NE(base_, MAP_FAILED);
        EXPECT_EQ(::mprotect(base_ + mapped_ - page, page, PROT_NONE), 0);
        bytes_ = {base_ + mapped_ - page - bytes.size(), bytes.size()};
        std::memcpy(const_cast<std::uint8_t*>(bytes_.data()), bytes.data(), bytes.size());
    }
    ~CameraFrameAtGuardPage() { ::munmap(base_, mapped_); }
    CameraFrameAtGuardPage(const CameraFrameAtGuardPage&) = delete;
    CameraFrameAtGuardPage& operator=(const CameraFrameAtGuardPage&) = delete;

    std::span<const std::uint8_t> bytes() const { return bytes_; }

private:
    std::uint8_t* base_ = nullptr;
    std::size_t mapped_ = 0;
    std::span<const std::uint8_t> bytes_;
};

// The picture libswscale makes of the whole frame at once, from a copy with room after it.
std::vector<std::uint8_t> wholeFrameConversion(const CameraFrameConverter::Frame& frame, std::size_t planeBytes)
{
    std::vector<std::uint8_t> padded(frame.bytes.begin(), frame.bytes.end());
    padded.resize(padded.size() + 4096);
    const bool nv12 = frame.format == Format::nv12;
    const ScalerPtr scaler = makeScaler(int(frame.width), int(frame.height), nv12 ? AV_PIX_FMT_NV12 : AV_PIX_FMT_YUYV422,
                                        int(frame.width), int(frame.height), AV_PIX_FMT_BGRA, SWS_BICUBIC);
    const std::uint8_t* source[4] = {padded.data(), nv12 ? padded.data() + planeBytes : nullptr, nullptr, nullptr};
    const int sourceStride[4] = {int(frame.bytesPerLine), nv12 ? int(frame.bytesPerLine) : 0, 0, 0};
    std::vector<std::uint8_t> picture(std::size_t {frame.width} * frame.height * 4);
    std::uint8_t* target[4] = {picture.data(), nullptr, nullptr, nullptr};
    const int targetStride[4] = {int(frame.width * 4), 0, 0, 0};
    EXPECT_EQ(sws_scale(scaler.get(), source, sourceStride, 0, int(frame.height), target, targetStride),
              int(frame.height));
    return picture;
}

// Raw frames are converted in place down to their foot, whose lines come from a copy: the picture
// is the one a conversion of the whole frame gives, and nothing past the frame's last byte is read.
TEST_F(CameraFrameConverterTest, RawFramesConvertAsAWholeWithoutReadingPastTheirBytes)
{
    struct Case {
        Format format;
        std::uint32_t width;
        std::uint32_t height;
        std::uint32_t bytesPerLine;
    };
    const Case cases[] = {
        {Format::yuyv, 1920, 1080, 3840}, {Format::yuyv, 638, 357, 1276}, {Format::yuyv, 100, 31, 256},
        {Format::yuyv, 6, 97, 12},        {Format::nv12, 1920, 1080, 1920}, {Format::nv12, 638, 357, 640},
        {Format::nv12, 94, 31, 94},       {Format::nv12, 10, 97, 10},       {Format::nv12, 64, 1, 64},
    };
    std::mt19937 random(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.format == Format::nv12 ? "nv12 " : "yuyv ") << c.width << "x" << c.height);
        const std::size_t planeBytes = std::size_t {c.bytesPerLine} * c.height;
        std::vector<std::uint8_t> bytes(c.format == Format::nv12 ? planeBytes + c.bytesPerLine * ((c.height + 1) / 2)
                                                                 : planeBytes);
        std::generate(bytes.begin(), bytes.end(), [&] { return std::uint8_t(random()); });
        const CameraFrameAtGuardPage guarded(bytes);
        const CameraFrameConverter::Frame frame {c.format, c.width, c.height, c.bytesPerLine, guarded.bytes()};
        CameraFrameConverter converter;
        const PixelBufferRef picture = converter.convert(frame);
        ASSERT_TRUE(picture);
        const auto whole = wholeFrameConversion(frame, planeBytes);
        for (std::uint32_t y = 0; y < c.height; ++y)
            ASSERT_EQ(std::memcmp(picture->row(y), whole.data() + std::size_t {y} * c.width * 4, c.width * 4), 0)
                << "line " << y;
    }
}

} // namespace
} // namespace palomir
