#pragma once

#include "Media/VideoFormat.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace palomir {

// One compressed access unit ready for a decoder or for pass-through writing: NAL units with 4-byte
// big-endian length prefixes, its format, and the presentation time as a rational number of
// seconds (RTP timestamp over clock rate). No decode time and no duration are known.
struct EncodedVideoSample {
    std::vector<std::uint8_t> data;
    std::shared_ptr<const VideoFormat> format;
    std::int64_t presentationTime = 0;
    std::int32_t timeScale = 1;
    bool isKeyframe = false;

    double presentationSeconds() const { return static_cast<double>(presentationTime) / timeScale; }
};

} // namespace palomir
