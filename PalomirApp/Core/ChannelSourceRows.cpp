/*
 * Converts channel assignments and audio pins to and from plain rows of text. An assignment row is
 * channel, kind name and payload; a pin row is a key and a name. Reading drops a row it cannot use
 * and goes on with the rest, and the rows written for an assignment can be read back as long as
 * the channel is within the reader's range.
 */
#include "Core/ChannelSourceRows.h"

#include "Support/ASCIIText.h"

#include <array>
#include <cstdint>
#include <utility>

namespace palomir {

namespace {

// Indexed by VideoSource::Kind.
constexpr std::array<std::string_view, 5> kChannelSourceKindNames {"decklink", "camera", "ndi", "rtsp", "http"};

std::optional<VideoSource> channelSourceFromRow(VideoSource::Kind kind, const std::string& payload)
{
    // Only a DeckLink payload is a number; the other kinds keep theirs as it stands, even when
    // empty.
    if (kind != VideoSource::Kind::deckLink)
        return VideoSource {kind, 0, payload};
    const auto device = ASCIIText::integer<std::uint32_t>(payload);
    if (!device)
        return std::nullopt;
    return VideoSource::deckLink(*device);
}

} // namespace

std::string_view ChannelSourceRows::kindName(VideoSource::Kind kind)
{
    // The enumerator's value is the index, so a new kind needs its name at the same position in
    // the table, and a changed name would no longer match rows already written.
    return kChannelSourceKindNames[static_cast<std::size_t>(kind)];
}

std::optional<VideoSource::Kind> ChannelSourceRows::kind(std::string_view name)
{
    for (std::size_t index = 0; index < kChannelSourceKindNames.size(); ++index)
        if (kChannelSourceKindNames[index] == name)
            return static_cast<VideoSource::Kind>(index);
    return std::nullopt;
}

std::map<int, VideoSource> ChannelSourceRows::sources(const std::vector<std::vector<std::string>>& rows,
                                                      int channelCount)
{
    std::map<int, VideoSource> sources;
    for (const auto& row : rows) {
        if (row.size() != 3)
            continue;
        // No channel below 0 exists: a negative number would only haunt the maps built from these.
        const auto channel = ASCIIText::integer<int>(row[0]);
        const auto sourceKind = kind(row[1]);
        if (!channel || *channel < 0 || *channel >= channelCount || !sourceKind)
            continue;
        // Two usable rows for one channel leave the later one. With channelCount 8, {"8", "ndi",
        // "Stage"} is dropped by the range test above, while "7" is kept.
        if (auto source = channelSourceFromRow(*sourceKind, row[2]))
            sources[*channel] = std::move(*source);
    }
    return sources;
}

std::vector<std::vector<std::string>> ChannelSourceRows::rows(const std::map<int, VideoSource>& sources)
{
    std::vector<std::vector<std::string>> rows;
    rows.reserve(sources.size());
    for (const auto& [channel, source] : sources) {
        auto payload = source.kind == VideoSource::Kind::deckLink ? std::to_string(source.deckLinkDevice)
                                                                  : source.identifier;
        rows.push_back({std::to_string(channel), std::string(kindName(source.kind)), std::move(payload)});
    }
    return rows;
}

std::map<std::string, std::string> ChannelSourceRows::audioPins(const std::vector<std::vector<std::string>>& rows)
{
    std::map<std::string, std::string> pins;
    // Rows of another length are skipped, and a repeated key keeps its last name.
    for (const auto& row : rows)
        if (row.size() == 2)
            pins[row[0]] = row[1];
    return pins;
}

std::vector<std::vector<std::string>> ChannelSourceRows::audioPinRows(const std::map<std::string, std::string>& pins)
{
    std::vector<std::vector<std::string>> rows;
    rows.reserve(pins.size());
    for (const auto& [id, name] : pins)
        rows.push_back({id, name});
    return rows;
}

} // namespace palomir
