#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace palomir {

// The format of a compressed H.264 or H.265 stream: its parameter sets, the picture size read from
// its sequence parameter set, and the avcC / hvcC decoder configuration record that a decoder or
// the movie muxer takes as extradata (NAL units with 4-byte length prefixes).
// Shared read-only between the depacketiser, decoders and writers; a new stream format is a new
// object, so owners tell a format change by comparing pointers.
struct VideoFormat {
    enum class Codec { h264, hevc };
    static constexpr int kLengthPrefixBytes = 4;

    Codec codec = Codec::h264;
    // sps, pps (H.264) or vps, sps, pps (H.265), bare NAL units.
    std::vector<std::vector<std::uint8_t>> parameterSets;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> extradata;

    // Absent when the sets are not sps+pps / vps+sps+pps, a set is empty or longer than the
    // record's 16-bit lengths, or the sequence parameter set does not parse.
    static std::shared_ptr<const VideoFormat> make(Codec codec, std::vector<std::vector<std::uint8_t>> parameterSets);
};

} // namespace palomir
