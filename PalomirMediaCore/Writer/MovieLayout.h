#pragma once

#include <cstdint>
#include <vector>

namespace palomir {

// What a fragmented QuickTime movie holds, as read back from its file: the first movie header as
// written, where the boxes that only serve the fragmented form lie, and every sample of every
// track with its place in the file.
struct MovieLayout {
    struct Sample {
        std::uint64_t offset = 0;
        std::uint32_t size = 0;
        std::uint32_t duration = 0; // in the track's media time scale
        std::int32_t compositionOffset = 0;
        bool sync = true;
    };

    struct Track {
        std::uint32_t id = 0;
        std::vector<Sample> samples; // in decoding order
    };

    std::vector<std::uint8_t> header; // the first 'moov', whole
    std::uint64_t headerOffset = 0;
    std::vector<std::uint64_t> fragmentBoxes; // where each 'moof' and 'mfra' starts
    std::vector<Track> tracks;                // in the header's order
    std::uint64_t end = 0;                    // the file's size
};

} // namespace palomir
