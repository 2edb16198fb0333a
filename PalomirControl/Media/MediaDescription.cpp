/*
 * Maps codecs to their names and back by scanning one table, so both directions stay in step.
 */
#include "Media/MediaDescription.h"

#include <array>
#include <utility>

namespace palomir::RTSP {

namespace {
// H265 and HEVC keep separate rows, so a name read in is the name given back.
constexpr std::array<std::pair<MediaDescription::Codec, std::string_view>, 3> kRawValues = {{
    {MediaDescription::Codec::h264, "H264"},
    {MediaDescription::Codec::h265, "H265"},
    {MediaDescription::Codec::hevc, "HEVC"},
}};
} // namespace

std::optional<MediaDescription::Codec> MediaDescription::codecFromRawValue(std::string_view text)
{
    for (const auto& [codec, raw] : kRawValues)
        if (raw == text)
            return codec;
    return std::nullopt;
}

std::string_view MediaDescription::rawValue(Codec codec)
{
    for (const auto& [known, raw] : kRawValues)
        if (known == codec)
            return raw;
    // Reached just for a codec without a row.
    return {};
}

} // namespace palomir::RTSP
