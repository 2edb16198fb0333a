#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace palomir::RTSP {

// The video stream of a session description: H.264 or H.265.
struct MediaDescription {
    enum class Codec { h264, h265, hevc };

    std::uint8_t payloadType = 0;
    Codec codec = Codec::h264;
    std::int64_t clockRate = 90000;
    std::string control; // absolute
    // Parameter-set NAL units from the fmtp lines in the order met, without start codes.
    std::vector<std::vector<std::uint8_t>> parameterSets;

    bool operator==(const MediaDescription&) const = default;

    // "H264", "H265", "HEVC", matched exactly.
    static std::optional<Codec> codecFromRawValue(std::string_view text);
    static std::string_view rawValue(Codec codec);
    static bool isHEVC(Codec codec) { return codec != Codec::h264; }
};

} // namespace palomir::RTSP
