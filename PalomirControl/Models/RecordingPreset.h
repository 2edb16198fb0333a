#pragma once

#include "Models/RecordingCodec.h"
#include "Models/RecordingQuality.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace palomir {

// The four format choices offered for the ISO channels. The first three fix a codec and a quality
// level; `custom` leaves both to the operator.
class RecordingPreset {
public:
    enum Value : std::uint8_t { streamingAndSocial, fullResolution, archive, custom };

    constexpr RecordingPreset(Value value) : value_(value) {}

    static constexpr RecordingCodec customDefaultCodec = RecordingCodec::proRes422;
    static const std::array<RecordingPreset, 4>& allCases();

    // Exactly one of the four raw values (case-sensitive), else none.
    static std::optional<RecordingPreset> fromRawValue(std::string_view text);

    std::string_view rawValue() const;
    std::string_view title() const;
    std::string_view shortTitle() const;
    // May be empty (never absent): a page then shows the title alone.
    std::string_view explanation() const;
    // None only for `custom`.
    std::optional<RecordingCodec> codec() const;
    RecordingQuality quality() const;

    constexpr Value value() const { return value_; }
    friend constexpr bool operator==(RecordingPreset, RecordingPreset) = default;

private:
    Value value_;
};

} // namespace palomir
