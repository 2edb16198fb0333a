#pragma once

#include "Engines/Capture/VideoSource.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace palomir {

// The stored forms of the channel assignment and of the camera audio pins, as lists of string
// rows in the settings: [channel from 0, kind, payload] and [capture-device identifier, audio
// input name]. Pure; reading skips what it cannot use, so the next save drops it from the store.
class ChannelSourceRows {
public:
    ChannelSourceRows() = delete;

    // "decklink", "camera", "ndi", "rtsp", "http".
    static std::string_view kindName(VideoSource::Kind kind);
    static std::optional<VideoSource::Kind> kind(std::string_view name);

    // The rows in stored order; a later row for a channel replaces an earlier one. A row is skipped
    // unless it holds exactly three strings, its channel is a decimal number from 0 to below
    // `channelCount`, its kind is known and, for "decklink", its payload is a decimal 32-bit
    // unsigned number. Other payloads are taken unchanged, also when empty.
    static std::map<int, VideoSource> sources(const std::vector<std::vector<std::string>>& rows, int channelCount);
    // One row per entry, in channel order.
    static std::vector<std::vector<std::string>> rows(const std::map<int, VideoSource>& sources);

    // Rows of exactly two strings; a later row for an identifier replaces an earlier one.
    static std::map<std::string, std::string> audioPins(const std::vector<std::vector<std::string>>& rows);
    static std::vector<std::vector<std::string>> audioPinRows(const std::map<std::string, std::string>& pins);
};

} // namespace palomir
