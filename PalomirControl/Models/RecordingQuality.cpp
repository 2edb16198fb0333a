/*
 * Holds the five compression levels in a constant table and works out a video bit rate for a given
 * raster and frame rate. The accessors read the table row at the level's enum position, and
 * bitRate scales that row's base figure by how far the picture differs from the reference format.
 * No state is kept between calls.
 */
#include "Models/RecordingQuality.h"

#include <cmath>
#include <limits>

namespace palomir {

namespace {

struct QualityRow {
    std::string_view rawValue;
    std::string_view title;
    std::string_view explanation;
    // In bit/s for the reference raster and frame rate below, where the scale factor is exactly 1.
    std::int64_t baseBitRate;
};

// Indexed by RecordingQuality::Value.
constexpr std::array<QualityRow, 5> kRows {{
    {"social", "Streaming and social",
     "Sized for YouTube, Facebook and anything that will be re-encoded on upload.", 6'000'000},
    {"delivery", "Full resolution",
     "Enough for a finished piece that will be watched as it is, or lightly edited.", 12'000'000},
    {"broadcast", "Broadcast contribution",
     "Mezzanine-grade — a feed handed to another facility or a broadcast chain.", 20'000'000},
    {"archive", "Archive master",
     "For a master you may re-cut or re-grade years from now. Large files.", 25'000'000},
    {"maximum", "Maximum",
     "Past Blu-ray's own 38 Mbit at 1080p. For when disk space is genuinely no object.", 50'000'000},
}};

constexpr double kReferencePixels = 1920.0 * 1080.0;
constexpr double kReferenceFrameRate = 25.0;
// Grows the rate more slowly than the pixel rate: twice the pixels, about 1.68 times the bits.
constexpr double kScaleExponent = 0.75;
// 2^63: the first double above every int64.
constexpr double kInt64Limit = 9223372036854775808.0;

const QualityRow& row(RecordingQuality quality)
{
    // Unchecked index: rows and enum values must stay in the same order.
    return kRows[quality.value()];
}

} // namespace

const std::array<RecordingQuality, 5>& RecordingQuality::allCases()
{
    static constexpr std::array<RecordingQuality, 5> kAll {social, delivery, broadcast, archive, maximum};
    return kAll;
}

std::optional<RecordingQuality> RecordingQuality::fromRawValue(std::string_view text)
{
    for (auto quality : allCases())
        if (row(quality).rawValue == text)
            return quality;
    return std::nullopt;
}

std::string_view RecordingQuality::rawValue() const { return row(*this).rawValue; }
std::string_view RecordingQuality::title() const { return row(*this).title; }
std::string_view RecordingQuality::explanation() const { return row(*this).explanation; }
std::int64_t RecordingQuality::baseBitRate() const { return row(*this).baseBitRate; }

std::int64_t RecordingQuality::bitRate(std::int64_t width, std::int64_t height, double frameRate) const
{
    // Clamping to 1 keeps the base of the power positive, so zero or negative sizes cannot give a
    // zero or NaN result.
    double w = width > 1 ? static_cast<double>(width) : 1.0;
    double h = height > 1 ? static_cast<double>(height) : 1.0;
    double f = frameRate > 1 ? frameRate : 1.0; // NaN compares false and counts as 1
    // Multiplied as doubles, because the product of two large 64-bit sizes could overflow as
    // integers.
    double sizeFactor = h * w / kReferencePixels;
    double rateFactor = f / kReferenceFrameRate;
    // For delivery at 3840×2160 and 50 fps the factors are 4 and 2, and 8 ^ 0.75 is about 4.76, so
    // 12 Mbit/s becomes about 57.1 Mbit/s.
    double result = static_cast<double>(baseBitRate()) * std::pow(rateFactor * sizeFactor, kScaleExponent);
    // Converting a double beyond int64 is undefined; only an infinite frame rate gets there.
    if (!(result < kInt64Limit))
        return std::numeric_limits<std::int64_t>::max();
    // Drops the fraction. The smallest case, social at 1×1 and 1 fps, works out near 9.8 and
    // returns 9.
    return static_cast<std::int64_t>(result);
}

} // namespace palomir
