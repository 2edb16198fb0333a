/*
 * Reads one interleaved frame without copying its payload: length bytes 0x01 0x02 mean 258, so the
 * frame is complete once 262 bytes are there.
 */
#include "Media/RTSPInterleavedFrame.h"

namespace palomir {

std::optional<RTSPInterleavedFrame> RTSPInterleavedFrame::at(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < kHeaderBytes || bytes[0] != kMarker)
        return std::nullopt;
    const std::size_t payloadLength = std::size_t {bytes[2]} << 8 | bytes[3];
    if (bytes.size() < kHeaderBytes + payloadLength)
        return std::nullopt;
    return RTSPInterleavedFrame {bytes[1], bytes.subspan(kHeaderBytes, payloadLength), kHeaderBytes + payloadLength};
}

} // namespace palomir
