#pragma once

#include <cstdint>
#include <vector>

namespace palomir::RTSP {

// One received RTP packet: the fixed-header fields the depacketisers use and the payload without
// CSRC list, header extension or padding. The payload is never empty.
struct RTPPacket {
    std::uint8_t payloadType = 0;
    std::uint16_t sequence = 0;
    std::uint32_t timestamp = 0;
    bool marker = false;
    std::vector<std::uint8_t> payload;

    bool operator==(const RTPPacket&) const = default;
};

} // namespace palomir::RTSP
