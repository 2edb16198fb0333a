#pragma once

#include "PalomirMediaCore.h"

#include <cstdint>
#include <string>

namespace palomir {

// One input to prepare: which device, where its take goes and how it is recorded.
struct ChannelConfig {
    std::uint32_t deviceIndex = 0;          // position in the device list
    std::string outputPathWithoutExtension; // the take's file without ".mov"
    std::string channelName;                // the movie's title; may be empty
    PalomirCodec codec = PALOMIR_CODEC_PRORES_422;
    std::uint32_t videoBitRate = 0;         // H.264/HEVC bits per second; 0 = automatic
    std::uint32_t audioChannelCount = 0;    // 0 = video only
};

} // namespace palomir
