#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace palomir {

// One VISCA-over-IP datagram: an 8-byte header (payload type, payload length, sequence number,
// all big-endian) and the VISCA message it carries.
struct ViscaOverIPFrame {
    static constexpr std::size_t kHeaderBytes = 8;
    static constexpr std::size_t kMaxPayloadBytes = 0xFFFF; // the length field has 16 bits

    enum PayloadType : std::uint16_t {
        viscaCommand = 0x0100,
        viscaInquiry = 0x0110,
        viscaReply = 0x0111,
    };

    std::uint16_t payloadType = viscaCommand;
    std::uint32_t sequence = 0;
    std::vector<std::uint8_t> payload;

    // The datagram; none when the payload is too long for the length field.
    std::optional<std::vector<std::uint8_t>> encode() const;

    // The header of a datagram longer than the header. Peers disagree on what they put in the
    // length field, so it is not trusted: the payload is everything after the header.
    static std::optional<ViscaOverIPFrame> decode(std::span<const std::uint8_t> datagram);

    bool operator==(const ViscaOverIPFrame&) const = default;
};

} // namespace palomir
