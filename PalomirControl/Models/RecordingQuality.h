#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace palomir {

// How hard a recording is compressed: five levels, each with a base video bit rate that is right
// for 1920×1080 at 25 fps and scaled to the raster and frame rate actually recorded.
class RecordingQuality {
public:
    enum Value : std::uint8_t { social, delivery, broadcast, archive, maximum };

    constexpr RecordingQuality(Value value) : value_(value) {}

    static constexpr RecordingQuality defaultQuality() { return delivery; }
    static const std::array<RecordingQuality, 5>& allCases();

    // Exactly one of the five raw values (case-sensitive), else none.
    static std::optional<RecordingQuality> fromRawValue(std::string_view text);

    std::string_view rawValue() const;
    std::string_view title() const;
    std::string_view explanation() const;
    std::int64_t baseBitRate() const;

    // The base rate scaled by (pixel rate / 1920×1080×25) ^ 0.75, in bit/s. Sizes below 1 count
    // as 1, frame rates at or below 1 (and NaN) as 1; the result never goes negative or overflows.
    std::int64_t bitRate(std::int64_t width, std::int64_t height, double frameRate) const;

    constexpr Value value() const { return value_; }
    friend constexpr bool operator==(RecordingQuality, RecordingQuality) = default;

private:
    Value value_;
};

} // namespace palomir
