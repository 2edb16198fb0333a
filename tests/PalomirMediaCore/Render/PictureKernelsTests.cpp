#include "Render/PictureKernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace palomir {
namespace {

using Pixel = std::array<std::uint8_t, 4>;

TEST(PictureKernels, DissolveMixesEveryChannelLinearly)
{
    struct Case {
        double position;
        Pixel expected;
    };
    const Pixel from{200, 100, 0, 255};
    const Pixel to{0, 50, 255, 128};
    for (const Case& c : {Case{0, from}, Case{1, to}, Case{0.5, {100, 75, 128, 192}}, Case{0.25, {150, 88, 64, 223}},
                          Case{-1, from}, Case{2, to}}) {
        Pixel out{};
        PictureKernels::dissolve(out.data(), from.data(), to.data(), 1, c.position);
        EXPECT_EQ(out, c.expected) << "position " << c.position;
    }
}

TEST(PictureKernels, SourceOverScalesAllFourChannelsByTheOpacity)
{
    struct Case {
        Pixel top;
        double opacity;
        Pixel expected;
    };
    const Pixel under{40, 80, 120, 255};
    for (const Case& c : {
             Case{{10, 20, 30, 255}, 1, {10, 20, 30, 255}},      // opaque replaces
             Case{{255, 255, 255, 255}, 0.001, {40, 80, 120, 255}}, // below half a 256th: nothing
             Case{{0, 0, 0, 0}, 1, under},                        // transparent leaves
             Case{{10, 20, 30, 255}, 0, under},                   // invisible layer
             Case{{100, 0, 0, 128}, 1, {120, 40, 60, 255}},       // half-covering premultiplied
             Case{{200, 100, 0, 255}, 0.5, {120, 90, 60, 255}},   // opaque at half
             Case{{100, 0, 0, 128}, 0.5, {80, 60, 90, 255}},      // both
         }) {
        Pixel out = under;
        PictureKernels::sourceOver(out.data(), c.top.data(), 1, c.opacity);
        EXPECT_EQ(out, c.expected) << "opacity " << c.opacity << " alpha " << int(c.top[3]);
    }
    // Over transparent, the premultiplied layer itself comes out, alpha scaled.
    // Over transparent, the premultiplied layer itself comes out, alpha scaled; rows of any length.
    std::vector<std::uint8_t> row(4 * 7, 0);
    std::vector<std::uint8_t> top;
    for (int i = 0; i < 7; ++i)
        top.insert(top.end(), {100, 50, 0, 200});
    PictureKernels::sourceOver(row.data(), top.data(), 7, 0.5);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ((Pixel{row[4 * i], row[4 * i + 1], row[4 * i + 2], row[4 * i + 3]}), (Pixel{50, 25, 0, 100})) << i;
}

TEST(PictureKernels, FadeToBlackIsADissolveToOpaqueBlack)
{
    struct Case {
        double opacity;
        Pixel expected;
    };
    const Pixel start{200, 100, 50, 0};
    const Pixel black{0, 0, 0, 255};
    for (const Case& c : {Case{0, start}, Case{1, black}, Case{0.5, {100, 50, 25, 128}}}) {
        Pixel row = start;
        PictureKernels::dissolve(row.data(), row.data(), black.data(), 1, c.opacity);
        EXPECT_EQ(row, c.expected) << "opacity " << c.opacity;
    }
}

TEST(PictureKernels, PremultiplyRoundsAndFillCoversTheRow)
{
    std::array<std::uint8_t, 12> row{255, 128, 1, 128, 10, 20, 30, 255, 99, 99, 99, 0};
    PictureKernels::premultiply(row.data(), 3);
    EXPECT_EQ(row, (std::array<std::uint8_t, 12>{128, 64, 1, 128, 10, 20, 30, 255, 0, 0, 0, 0}));
    PictureKernels::fill(row.data(), 3, 1, 2, 3, 4);
    EXPECT_EQ(row, (std::array<std::uint8_t, 12>{1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4}));
}

// Every luma against every chroma pair: within one step of the exact BT.601 video-range conversion,
// opaque, and a row of any length (an odd last pixel, a tail shorter than the vector step) giving
// what the whole row gives.
TEST(PictureKernels, FromUYVYIsTheBT601ConversionOfEverySample)
{
    constexpr std::uint32_t kPixels = 256;
    std::vector<std::uint8_t> row(kPixels * 2);
    std::vector<std::uint8_t> out(kPixels * 4);
    std::vector<std::uint8_t> partial(kPixels * 4);
    int largest = 0;
    for (int cb = 0; cb < 256; ++cb) {
        for (int cr = 0; cr < 256; ++cr) {
            for (std::uint32_t pair = 0; pair < kPixels / 2; ++pair) {
                row[4 * pair] = std::uint8_t(cb);
                row[4 * pair + 1] = std::uint8_t(2 * pair);
                row[4 * pair + 2] = std::uint8_t(cr);
                row[4 * pair + 3] = std::uint8_t(2 * pair + 1);
            }
            PictureKernels::fromUYVY(out.data(), row.data(), kPixels);
            for (std::uint32_t x = 0; x < kPixels; ++x) {
                const double y = 1.164383 * (int(x) - 16);
                const double exact[3] = {y + 2.017232 * (cb - 128), y - 0.391762 * (cb - 128) - 0.812968 * (cr - 128),
                                         y + 1.596027 * (cr - 128)};
                for (int c = 0; c < 3; ++c)
                    largest = std::max(largest, int(std::abs(out[4 * x + c] - std::clamp(std::lround(exact[c]), 0L, 255L))));
                ASSERT_EQ(out[4 * x + 3], 255);
            }
            if (cb % 51 == 0 && cr % 51 == 0) {
                for (std::uint32_t pixels : {1u, 7u, 9u, 17u, 255u}) {
                    std::fill(partial.begin(), partial.end(), 0);
                    PictureKernels::fromUYVY(partial.data(), row.data(), pixels);
                    ASSERT_TRUE(std::equal(partial.begin(), partial.begin() + 4 * pixels, out.begin())) << pixels;
                    ASSERT_EQ(partial[4 * pixels], 0) << "wrote past " << pixels << " pixels";
                }
            }
        }
    }
    EXPECT_LE(largest, 1);
}

} // namespace
} // namespace palomir
