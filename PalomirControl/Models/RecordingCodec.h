#pragma once

#include <cstdint>

namespace palomir {

// The recording codecs by the media core's 32-bit codec codes, which pass through unchanged. A
// stored code that names no codec stays representable (the enumeration has a fixed base type).
enum class RecordingCodec : std::uint32_t {
    proRes422 = 0,
    proRes422HQ = 1,
    proRes422LT = 2,
    proRes4444 = 3,
    h264 = 4,
    hevc = 5,
    proRes422Proxy = 6,
    proRes4444XQ = 7,
};

} // namespace palomir
