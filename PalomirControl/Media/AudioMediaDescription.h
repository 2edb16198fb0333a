#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace palomir::RTSP {

// The audio stream of a session description: G.711 or AAC carried as MPEG4-GENERIC.
struct AudioMediaDescription {
    enum class Codec { pcmu, pcma, aac };

    std::uint8_t payloadType = 0;
    Codec codec = Codec::pcmu;
    std::int64_t clockRate = 8000; // also the sample rate
    std::int64_t channelCount = 1;
    std::string control; // absolute
    std::optional<std::vector<std::uint8_t>> audioSpecificConfig;
    // Widths in bits of the AU-size and AU-index fields of each AU header.
    std::int64_t sizeLength = 13;
    std::int64_t indexLength = 3;

    bool operator==(const AudioMediaDescription&) const = default;
};

} // namespace palomir::RTSP
