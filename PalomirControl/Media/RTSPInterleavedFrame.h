#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace palomir {

// One RTP packet carried on the RTSP connection: '$', the channel, a 16-bit big-endian length,
// then the packet.
struct RTSPInterleavedFrame {
    static constexpr std::uint8_t kMarker = 0x24; // '$'
    static constexpr std::size_t kHeaderBytes = 4;

    std::uint8_t channel = 0;
    std::span<const std::uint8_t> payload; // into the bytes given to `at`
    std::size_t length = 0;                // header and payload

    // The complete frame at the front of `bytes`; none when the front is not '$' or the frame is
    // not complete yet.
    static std::optional<RTSPInterleavedFrame> at(std::span<const std::uint8_t> bytes);
};

} // namespace palomir
