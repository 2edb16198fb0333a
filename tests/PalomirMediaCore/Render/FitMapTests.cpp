#include "Render/FitMap.h"

#include "PixelBuffer/PixelBuffer.h"
#include "PixelBuffer/PixelBufferRef.h"
#include "Render/PictureKernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace palomir {
namespace {

PixelBufferRef solid(std::uint32_t width, std::uint32_t height, std::uint8_t r, std::uint8_t a)
{
    PixelBufferRef picture = PixelBuffer::make(width, height, PixelBuffer::Format::BGRA);
    for (std::uint32_t y = 0; y < height; ++y)
        PictureKernels::fill(picture->row(y), width, 0, 0, r, a);
    return picture;
}

std::uint32_t pixel(const PixelBuffer& picture, std::uint32_t x, std::uint32_t y)
{
    const std::uint8_t* p = picture.row(y) + 4 * x;
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

TEST(FitMap, ScalesUniformlyAndCentresWithTransparentBars)
{
    struct Case {
        std::uint32_t width, height;
        std::uint32_t left, right, top, bottom;
    };
    for (const Case& c : {
             Case{1280, 720, 0, 1920, 0, 1080},   // 1.5: fills the canvas exactly
             Case{640, 480, 240, 1680, 0, 1080},  // 2.25: 1440 wide, bars at both sides
             Case{1920, 1080, 0, 1920, 0, 1080},
             Case{3840, 1080, 0, 1920, 270, 810}, // wider: bars above and below
             Case{1, 1, 420, 1500, 0, 1080},
         }) {
        FitMap map(c.width, c.height, 1920, 1080);
        EXPECT_EQ(map.left(), c.left) << c.width << "x" << c.height;
        EXPECT_EQ(map.right(), c.right) << c.width << "x" << c.height;
        EXPECT_EQ(map.top(), c.top) << c.width << "x" << c.height;
        EXPECT_EQ(map.bottom(), c.bottom) << c.width << "x" << c.height;

        PixelBufferRef picture = solid(c.width, c.height, 200, 255);
        PixelBufferRef canvas = solid(1920, 1080, 7, 7); // anything the fit must overwrite
        map.draw(*picture, *canvas);
        const std::uint32_t red = 0xFFC80000;
        for (std::uint32_t y : {0u, c.top, 539u, c.bottom - 1, 1079u}) {
            bool inRows = y >= c.top && y < c.bottom;
            EXPECT_EQ(pixel(*canvas, c.left, y), inRows ? red : 0u) << "row " << y;
            EXPECT_EQ(pixel(*canvas, c.right - 1, y), inRows ? red : 0u) << "row " << y;
            if (c.left > 0) {
                EXPECT_EQ(pixel(*canvas, c.left - 1, y), 0u) << "row " << y;
            }
            if (c.right < 1920) {
                EXPECT_EQ(pixel(*canvas, c.right, y), 0u) << "row " << y;
            }
        }
    }
}

TEST(FitMap, BilinearScaleKeepsAGradientInOrder)
{
    // A 2-pixel picture of black and white stretched to 8: a monotonic ramp between them.
    PixelBufferRef picture = PixelBuffer::make(2, 1, PixelBuffer::Format::BGRA);
    PictureKernels::fill(picture->row(0), 1, 0, 0, 0, 255);
    PictureKernels::fill(picture->row(0) + 4, 1, 255, 255, 255, 255);
    PixelBufferRef canvas = PixelBuffer::make(8, 4, PixelBuffer::Format::BGRA);
    FitMap(2, 1, 8, 4).draw(*picture, *canvas);
    const std::uint8_t* row = canvas->row(1);
    EXPECT_EQ(row[0], 0);
    EXPECT_EQ(row[4 * 7], 255);
    for (int x = 1; x < 8; ++x)
        EXPECT_GE(row[4 * x], row[4 * (x - 1)]) << "column " << x;
    EXPECT_EQ(row[4 * 3], 96); // centre of pixel 3 lies 0.375 of the way from black to white
}

std::vector<std::uint8_t> canvasBytes(const PixelBuffer& canvas)
{
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t y = 0; y < canvas.height(); ++y)
        bytes.insert(bytes.end(), canvas.row(y), canvas.row(y) + canvas.width() * 4);
    return bytes;
}

struct FitCase {
    std::uint32_t width, height, canvasWidth, canvasHeight;
};

std::string fitCaseName(const FitCase& c)
{
    return std::to_string(c.width) + "x" + std::to_string(c.height) + " on " + std::to_string(c.canvasWidth) + "x"
           + std::to_string(c.canvasHeight);
}

// Odd sizes, up and down (to two thirds, about a half and a fifth: each way the columns reach their
// samples), bars on either axis, pictures of a pixel or two.
const std::vector<FitCase> kFitCases{{1280, 720, 1920, 1080}, {640, 480, 1920, 1080}, {37, 23, 64, 36},
                                     {101, 17, 33, 9},        {3, 5, 63, 35},          {1921, 1079, 1280, 720},
                                     {1920, 1080, 1000, 562}, {1920, 1080, 384, 216},  {1, 3, 8, 8},
                                     {2, 1, 9, 3}};

// Every path the processor has draws the bytes the portable one draws, from BGRA (random pictures
// with every alpha) and from '2vuy' (random samples).
TEST(FitMap, EveryPathDrawsWhatThePortableOneDraws)
{
    const PictureKernels::Path chosen = PictureKernels::path();
    std::mt19937 random(7);
    for (const FitCase& c : kFitCases) {
        for (auto format : {PixelBuffer::Format::BGRA, PixelBuffer::Format::UYVY}) {
            PixelBufferRef picture = PixelBuffer::make(c.width, c.height, format);
            for (std::uint32_t y = 0; y < c.height; ++y)
                for (std::size_t i = 0; i < picture->bytesPerRow(); ++i)
                    picture->row(y)[i] = static_cast<std::uint8_t>(random());
            FitMap map(c.width, c.height, c.canvasWidth, c.canvasHeight);
            std::vector<std::vector<std::uint8_t>> drawn;
            for (auto path : {PictureKernels::Path::portable, PictureKernels::Path::avx2, PictureKernels::Path::avx512}) {
                if (!PictureKernels::usePath(path))
                    continue;
                PixelBufferRef canvas = solid(c.canvasWidth, c.canvasHeight, 7, 7);
                map.draw(*picture, *canvas);
                drawn.push_back(canvasBytes(*canvas));
            }
            PictureKernels::usePath(chosen);
            for (const auto& other : drawn)
                EXPECT_TRUE(other == drawn.front())
                    << fitCaseName(c) << (format == PixelBuffer::Format::UYVY ? " from 2vuy" : " from BGRA");
        }
    }
}

// A random '2vuy' picture whose every pixel converts inside the RGB cube (with a step to spare), so
// the scale of its conversion clips nothing the scale of its samples would.
PixelBufferRef uyvyInGamut(std::uint32_t width, std::uint32_t height, std::mt19937& random)
{
    PixelBufferRef picture = PixelBuffer::make(width, height, PixelBuffer::Format::UYVY);
    std::uniform_int_distribution<int> luma(16, 235), chroma(16, 240);
    auto inside = [](int y, int cb, int cr) {
        const double l = 1.164383 * (y - 16);
        for (double c : {l + 2.017232 * (cb - 128), l - 0.391762 * (cb - 128) - 0.812968 * (cr - 128),
                         l + 1.596027 * (cr - 128)})
            if (c < 1 || c > 254)
                return false;
        return true;
    };
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t k = 0; k < (width + 1) / 2; ++k) {
            int cb, cr, y0, y1;
            do {
                cb = chroma(random);
                cr = chroma(random);
                y0 = luma(random);
                y1 = luma(random);
            } while (!inside(y0, cb, cr) || !inside(y1, cb, cr));
            std::uint8_t* pair = picture->row(y) + 4 * k;
            pair[0] = std::uint8_t(cb);
            pair[1] = std::uint8_t(y0);
            pair[2] = std::uint8_t(cr);
            pair[3] = std::uint8_t(y1);
        }
    }
    return picture;
}

// What capture cards deliver: a '2vuy' picture fitted as it is stored shows what its BGRA
// conversion fitted shows, within the rounding of the two ways, at every pixel: sharp chroma
// between every pair, odd widths, the edges and the last rows, the bars. The '2vuy' way rounds its
// vertical mix to bytes and weighs columns in 128ths, not 256ths: between pixels of opposite colours
// that can make a step more in blue, whose chroma counts twice.
TEST(FitMap, UYVYFitsAsItsBGRAConversionFits)
{
    std::mt19937 random(11);
    for (const FitCase& c : kFitCases) {
        PixelBufferRef uyvy = uyvyInGamut(c.width, c.height, random);
        PixelBufferRef bgra = PixelBuffer::make(c.width, c.height, PixelBuffer::Format::BGRA);
        for (std::uint32_t y = 0; y < c.height; ++y)
            PictureKernels::fromUYVY(bgra->row(y), uyvy->row(y), c.width);
        FitMap map(c.width, c.height, c.canvasWidth, c.canvasHeight);
        PixelBufferRef fromUYVY = solid(c.canvasWidth, c.canvasHeight, 7, 7);
        PixelBufferRef fromBGRA = solid(c.canvasWidth, c.canvasHeight, 7, 7);
        map.draw(*uyvy, *fromUYVY);
        map.draw(*bgra, *fromBGRA);
        const std::vector<std::uint8_t> ours = canvasBytes(*fromUYVY), theirs = canvasBytes(*fromBGRA);
        int largest = 0;
        for (std::size_t i = 0; i < ours.size(); ++i)
            largest = std::max(largest, std::abs(int(ours[i]) - int(theirs[i])));
        EXPECT_LE(largest, 3) << fitCaseName(c);
    }
}

} // namespace
} // namespace palomir
