#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace palomir {

// One datagram between the switcher and a panel: a 12-byte header and a payload of command frames.
//
// Wire form (big-endian): byte 0 = flags << 3 | length >> 8 & 7, byte 1 = length & 0xFF (the
// length counts the header), then session, ackID, retransmitFromID, word45, packetID, payload.
struct ATEMPacket {
    // Packet kind bits; five are used.
    enum Flag : std::uint8_t {
        reliable = 0x01,          // carries a packetID and must be acknowledged
        hello = 0x02,             // session opening
        retransmission = 0x04,    // sent again
        retransmitRequest = 0x08, // asks for the peer's packets from retransmitFromID on
        ack = 0x10,               // ackID acknowledges a reliable packet
    };

    static constexpr std::size_t headerSize = 12;
    // The length field is 11 bits wide.
    static constexpr std::size_t maxSize = 2'047;

    std::uint8_t flags = 0;
    std::uint16_t session = 0;
    std::uint16_t ackID = 0;
    std::uint16_t retransmitFromID = 0;
    std::uint16_t word45 = 0;
    std::uint16_t packetID = 0;
    std::vector<std::uint8_t> payload;

    bool has(Flag flag) const { return (flags & flag) != 0; }

    // The packet a datagram holds, or nothing when it is too short or its length field is wrong.
    // Bytes beyond the length field are ignored.
    static std::optional<ATEMPacket> parse(std::span<const std::uint8_t> bytes);

    std::vector<std::uint8_t> serialised() const;

    // Big-endian 16-bit fields; the caller has checked that two bytes are there.
    static void put(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value);
    static std::uint16_t get(std::span<const std::uint8_t> bytes, std::size_t at);

    bool operator==(const ATEMPacket&) const = default;
};

} // namespace palomir
