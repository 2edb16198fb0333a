#pragma once

#include "Writer/MovieLayout.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace palomir {

// Builds the complete movie header ('moov') of a finished take from the layout of its fragmented
// file: the first header's boxes as they stand, except that every track's sample table lists all its
// samples where they already lie in the file, the durations and edit lists cover the whole take, and
// the fragment defaults ('mvex') are gone. Uncompressed audio is listed QuickTime's way, one sample
// per sample frame, a packet per chunk.
class MovieHeaderBuilder {
public:
    // The channel layout tag QuickTime files carry for this many channels: mono, stereo, otherwise
    // discrete channels in order.
    static std::uint32_t channelLayoutTag(std::uint32_t channels);

    // With `audioChannels` other than 0 every sound description carries exactly the channel layout
    // record of `channelLayoutTag`. Absent when the layout's header cannot be rebuilt.
    static std::optional<std::vector<std::uint8_t>> build(const MovieLayout& layout, std::uint32_t audioChannels);
};

} // namespace palomir
