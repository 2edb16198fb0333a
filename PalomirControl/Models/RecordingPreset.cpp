/*
 * Keeps everything a preset stands for in one constant table and answers each accessor by looking
 * up the row at the preset's enum position. The preset object itself carries just that position,
 * so it is cheap to pass by value. Text is turned back into a preset by searching the same table.
 */
#include "Models/RecordingPreset.h"

namespace palomir {

namespace {

struct PresetRow {
    std::string_view rawValue;
    std::string_view title;
    std::string_view shortTitle;
    std::string_view explanation;
    std::optional<RecordingCodec> codec;
    // Filled in for every row, including custom, whose codec is empty but whose quality still
    // reads as delivery.
    RecordingQuality quality;
};

// Indexed by RecordingPreset::Value.
const std::array<PresetRow, 4> kRows {{
    {"streamingAndSocial", "Streaming and Social Media", "Social", "", RecordingCodec::h264,
     RecordingQuality::social},
    {"fullResolution", "Full Resolution", "Full Res", "ProRes 422 at full quality.",
     RecordingCodec::proRes422, RecordingQuality::delivery},
    {"archive", "Archive", "Archive", "H.264 at a high bitrate.", RecordingCodec::h264,
     RecordingQuality::archive},
    {"custom", "Custom", "Custom", "Choose the codec and bitrate yourself.", std::nullopt,
     RecordingQuality::delivery},
}};

const PresetRow& row(RecordingPreset preset)
{
    // The index is not checked, so a new enum value needs its row at the same position.
    return kRows[preset.value()];
}

} // namespace

const std::array<RecordingPreset, 4>& RecordingPreset::allCases()
{
    static constexpr std::array<RecordingPreset, 4> kAll {streamingAndSocial, fullResolution, archive, custom};
    return kAll;
}

std::optional<RecordingPreset> RecordingPreset::fromRawValue(std::string_view text)
{
    // Compares whole strings, so "Archive" finds nothing while "archive" matches.
    for (auto preset : allCases())
        if (row(preset).rawValue == text)
            return preset;
    return std::nullopt;
}

std::string_view RecordingPreset::rawValue() const { return row(*this).rawValue; }
std::string_view RecordingPreset::title() const { return row(*this).title; }
std::string_view RecordingPreset::shortTitle() const { return row(*this).shortTitle; }
std::string_view RecordingPreset::explanation() const { return row(*this).explanation; }
std::optional<RecordingCodec> RecordingPreset::codec() const { return row(*this).codec; }
RecordingQuality RecordingPreset::quality() const { return row(*this).quality; }

} // namespace palomir
