/*
 * Converts a packet between bytes and fields. The first two bytes hold five flag bits and an
 * 11-bit total length, five big-endian 16-bit words follow, and the payload fills the rest. parse
 * and serialised use the same offsets, so a change to one needs the same change in the other.
 */
#include "Panels/ATEM/ATEMPacket.h"

#include <algorithm>
#include <cassert>

namespace palomir {

std::optional<ATEMPacket> ATEMPacket::parse(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < headerSize)
        return std::nullopt;
    // Bytes 0x08 0x10 give a length of 16, and flags of 1 below.
    const std::size_t length = std::size_t(bytes[0] & 0x07) << 8 | bytes[1];
    // The length may be below the number of bytes received; the surplus is ignored.
    if (length < headerSize || length > bytes.size())
        return std::nullopt;
    ATEMPacket packet;
    packet.flags = bytes[0] >> 3;
    packet.session = get(bytes, 2);
    packet.ackID = get(bytes, 4);
    packet.retransmitFromID = get(bytes, 6);
    packet.word45 = get(bytes, 8);
    packet.packetID = get(bytes, 10);
    packet.payload.assign(bytes.begin() + headerSize, bytes.begin() + static_cast<std::ptrdiff_t>(length));
    return packet;
}

std::vector<std::uint8_t> ATEMPacket::serialised() const
{
    // Senders keep packets far below the 11-bit limit; one that is not is cut rather than given a
    // length field that lies.
    assert(headerSize + payload.size() <= maxSize);
    const std::size_t carried = std::min(payload.size(), maxSize - headerSize);
    const std::size_t length = headerSize + carried;

    std::vector<std::uint8_t> bytes(length, 0);
    // Only the low five bits of flags fit.
    bytes[0] = static_cast<std::uint8_t>(flags << 3 | (length >> 8 & 0x07));
    bytes[1] = static_cast<std::uint8_t>(length & 0xFF);
    put(bytes, 2, session);
    put(bytes, 4, ackID);
    put(bytes, 6, retransmitFromID);
    put(bytes, 8, word45);
    put(bytes, 10, packetID);
    std::copy_n(payload.begin(), carried, bytes.begin() + headerSize);
    return bytes;
}

void ATEMPacket::put(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value)
{
    bytes[at] = static_cast<std::uint8_t>(value >> 8);
    bytes[at + 1] = static_cast<std::uint8_t>(value & 0xFF);
}

// Does not check bounds: the caller must make sure that at + 1 is inside the bytes.
std::uint16_t ATEMPacket::get(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

} // namespace palomir
