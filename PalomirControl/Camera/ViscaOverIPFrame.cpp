/*
 * Packs and unpacks datagrams without keeping state between calls. encode writes the 8-byte header
 * and appends the payload; decode reads type and sequence back and takes the rest as payload. A
 * header with no payload encodes, yet decode gives none for it.
 */
#include "Camera/ViscaOverIPFrame.h"

namespace palomir {

std::optional<std::vector<std::uint8_t>> ViscaOverIPFrame::encode() const
{
    // A 65536-byte payload would otherwise wrap to length 0.
    if (payload.size() > kMaxPayloadBytes)
        return std::nullopt;
    const auto length = static_cast<std::uint16_t>(payload.size());
    std::vector<std::uint8_t> datagram {
        static_cast<std::uint8_t>(payloadType >> 8), static_cast<std::uint8_t>(payloadType),
        static_cast<std::uint8_t>(length >> 8),      static_cast<std::uint8_t>(length),
        static_cast<std::uint8_t>(sequence >> 24),   static_cast<std::uint8_t>(sequence >> 16),
        static_cast<std::uint8_t>(sequence >> 8),    static_cast<std::uint8_t>(sequence),
    };
    datagram.insert(datagram.end(), payload.begin(), payload.end());
    return datagram;
}

std::optional<ViscaOverIPFrame> ViscaOverIPFrame::decode(std::span<const std::uint8_t> datagram)
{
    if (datagram.size() <= kHeaderBytes)
        return std::nullopt;
    ViscaOverIPFrame frame;
    frame.payloadType = static_cast<std::uint16_t>(datagram[0] << 8 | datagram[1]);
    // Widened before shifting: a plain byte would promote to int, and 0x80 << 24 does not fit in
    // one.
    frame.sequence = std::uint32_t {datagram[4]} << 24 | std::uint32_t {datagram[5]} << 16
                     | std::uint32_t {datagram[6]} << 8 | std::uint32_t {datagram[7]};
    frame.payload.assign(datagram.begin() + kHeaderBytes, datagram.end());
    return frame;
}

} // namespace palomir
