/*
 * Checks the bit rate calculation behind the recording qualities and the fixed choices behind the
 * recording presets. Each quality has a base rate that applies at 1920×1080 and 25 frames per
 * second, and other formats scale it by the pixel rate raised to the power 0.75. Presets are
 * checked as a table that ties each one to its raw value, title, codec and quality.
 */
#include "Models/RecordingPreset.h"
#include "Models/RecordingQuality.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using palomir::RecordingCodec;
using palomir::RecordingPreset;
using palomir::RecordingQuality;

namespace {

TEST(RecordingQuality, ReferenceFormatGivesEveryBaseRate)
{
    // Listed in the order of allCases, which the loop relies on to match rates with qualities.
    const std::int64_t bases[] = {6'000'000, 12'000'000, 20'000'000, 25'000'000, 50'000'000};
    // Stops before the loop if the counts differ, as the loop indexes both lists with one counter.
    ASSERT_EQ(RecordingQuality::allCases().size(), std::size(bases));
    for (std::size_t i = 0; i < std::size(bases); ++i) {
        auto quality = RecordingQuality::allCases()[i];
        EXPECT_EQ(quality.baseBitRate(), bases[i]) << quality.rawValue();
        // At the reference format the ratio is 1, so scaling must return the base rate exactly,
        // without a rounding loss.
        EXPECT_EQ(quality.bitRate(1920, 1080, 25), bases[i]) << quality.rawValue();
    }
    EXPECT_EQ(RecordingQuality::defaultQuality(), RecordingQuality::delivery);
}

struct BitRateCase {
    RecordingQuality quality;
    std::int64_t width;
    std::int64_t height;
    double frameRate;
    std::int64_t expected;
};

TEST(RecordingQuality, BitRateScalesWithThreeQuarterPowerOfPixelRate)
{
    // 3840×2160 has four times the reference pixels, and 4^0.75 is about 2.828, so 12 Mbit/s
    // becomes 33,941,125. Doubling the frame rate gives 20,181,513.97, and the expected 20,181,513
    // shows that the fraction is cut off, not rounded.
    const BitRateCase cases[] = {
        {RecordingQuality::delivery, 3840, 2160, 25, 33'941'125},
        {RecordingQuality::delivery, 1920, 1080, 50, 20'181'513},
        {RecordingQuality::delivery, 1280, 720, 30, 7'489'111},
        {RecordingQuality::social, 1920, 1080, 29.97, 6'874'028},
        {RecordingQuality::maximum, 3840, 2160, 60, 272'692'647},
        {RecordingQuality::delivery, 0, 0, 0, 19},      // 1×1 at 1 fps
        {RecordingQuality::delivery, -640, 1, -25, 19}, // negatives count as 1 too
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.quality.bitRate(c.width, c.height, c.frameRate), c.expected)
            << c.quality.rawValue() << " " << c.width << "x" << c.height << "@" << c.frameRate;

    auto delivery = RecordingQuality(RecordingQuality::delivery);
    // Frame rates below 1 are raised to 1, so half a frame per second costs as much as one.
    EXPECT_EQ(delivery.bitRate(1920, 1080, 1), delivery.bitRate(1920, 1080, 0.5));
}

TEST(RecordingQuality, OutlandishInputsGiveANonNegativeRate)
{
    auto delivery = RecordingQuality(RecordingQuality::delivery);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const auto int64Max = std::numeric_limits<std::int64_t>::max();

    // NaN has no order, so a plain comparison with 1 would not catch it; it has to end up as 1 all
    // the same.
    EXPECT_EQ(delivery.bitRate(1920, 1080, nan), delivery.bitRate(1920, 1080, 1));
    EXPECT_EQ(delivery.bitRate(1920, 1080, -inf), delivery.bitRate(1920, 1080, 1));
    // The result stops at the largest 64-bit value. Converting an infinite or too large double to
    // an integer is undefined in C++, so the limit must apply before the conversion.
    EXPECT_EQ(delivery.bitRate(1920, 1080, inf), int64Max);
    EXPECT_EQ(delivery.bitRate(int64Max, int64Max, 1e300), int64Max);
    // 10⁶ × 10⁶ at 25 fps: (482,253)^0.75 × 12 Mbit/s, well inside 64 bits.
    auto huge = delivery.bitRate(1'000'000, 1'000'000, 25);
    // The formula gives about 2.2 × 10¹¹. The bounds are loose because only the magnitude matters
    // here, and they also rule out a result capped too early.
    EXPECT_GT(huge, 200'000'000'000);
    EXPECT_LT(huge, 300'000'000'000);
}

TEST(RecordingQuality, RawValuesAreExactAndCaseSensitive)
{
    for (auto quality : RecordingQuality::allCases())
        EXPECT_EQ(RecordingQuality::fromRawValue(quality.rawValue()), quality);
    EXPECT_EQ(RecordingQuality::fromRawValue("broadcast"), RecordingQuality::broadcast);
    // Neither case nor surrounding space is forgiven, and an unknown text gives no value instead
    // of the default quality.
    for (const char* text : {"Delivery", "DELIVERY", "delivery ", "", "default"})
        EXPECT_EQ(RecordingQuality::fromRawValue(text), std::nullopt) << text;
    EXPECT_EQ(RecordingQuality(RecordingQuality::broadcast).explanation(),
              "Mezzanine-grade — a feed handed to another facility or a broadcast chain.");
}

// The codec is optional because the custom preset does not fix one.
struct PresetCase {
    RecordingPreset preset;
    const char* rawValue;
    const char* shortTitle;
    std::optional<RecordingCodec> codec;
    RecordingQuality quality;
};

// The custom row has no codec but still reports a quality, delivery, so callers always get one
// from quality().
TEST(RecordingPreset, EachPresetFixesItsCodecAndQuality)
{
    const PresetCase cases[] = {
        {RecordingPreset::streamingAndSocial, "streamingAndSocial", "Social", RecordingCodec::h264,
         RecordingQuality::social},
        {RecordingPreset::fullResolution, "fullResolution", "Full Res", RecordingCodec::proRes422,
         RecordingQuality::delivery},
        {RecordingPreset::archive, "archive", "Archive", RecordingCodec::h264, RecordingQuality::archive},
        {RecordingPreset::custom, "custom", "Custom", std::nullopt, RecordingQuality::delivery},
    };
    ASSERT_EQ(RecordingPreset::allCases().size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        // The rows follow the order of allCases, so a reordering there fails here.
        EXPECT_EQ(RecordingPreset::allCases()[i], c.preset);
        EXPECT_EQ(c.preset.rawValue(), c.rawValue);
        EXPECT_EQ(RecordingPreset::fromRawValue(c.rawValue), c.preset);
        EXPECT_EQ(c.preset.shortTitle(), c.shortTitle);
        EXPECT_EQ(c.preset.codec(), c.codec) << c.rawValue;
        EXPECT_EQ(c.preset.quality(), c.quality) << c.rawValue;
    }
    // Kept apart from codec(), which stays empty for the custom preset even though this starting
    // value exists.
    EXPECT_EQ(RecordingPreset::customDefaultCodec, RecordingCodec::proRes422);
    EXPECT_EQ(RecordingPreset(RecordingPreset::streamingAndSocial).explanation(), "");
    EXPECT_EQ(RecordingPreset(RecordingPreset::custom).explanation(), "Choose the codec and bitrate yourself.");
    for (const char* text : {"Custom", "fullresolution", "Archive"})
        EXPECT_EQ(RecordingPreset::fromRawValue(text), std::nullopt) << text;
}

} // namespace
