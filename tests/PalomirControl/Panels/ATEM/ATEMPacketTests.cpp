/*
 * Checks that ATEMPacket writes its 12-byte header and payload in the expected order, and that
 * parse() restores an equal packet or rejects the datagram. The first two bytes share five flag
 * bits and an eleven-bit total length, and most cases turn on that length.
 */
#include "Panels/ATEM/ATEMPacket.h"

#include <gtest/gtest.h>

using namespace palomir;

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(ATEMPacket, SerialisesEveryFieldBigEndian)
{
    ATEMPacket packet;
    packet.flags = ATEMPacket::reliable | ATEMPacket::ack;
    packet.session = 0x8101;
    packet.ackID = 0x0203;
    packet.retransmitFromID = 0x0405;
    packet.word45 = 0x0022;
    packet.packetID = 0x7FFE;
    // A payload over 255 bytes makes the length spill into the low three bits of the flag byte, so
    // this one value checks both halves.
    packet.payload = Bytes(300, 0xAB);

    auto bytes = packet.serialised();
    ASSERT_EQ(bytes.size(), 312u);
    // 0x11 << 3 = 0x88, length 312 = 0x138
    EXPECT_EQ((Bytes(bytes.begin(), bytes.begin() + 12)),
              (Bytes{0x89, 0x38, 0x81, 0x01, 0x02, 0x03, 0x04, 0x05, 0x00, 0x22, 0x7F, 0xFE}));
    EXPECT_EQ(ATEMPacket::parse(bytes), packet);
}

TEST(ATEMPacket, ParseRejectsShortAndLyingDatagrams)
{
    ATEMPacket hello;
    hello.flags = ATEMPacket::hello;
    hello.session = 0x1234;
    hello.payload = {0x01, 0, 0, 0, 0, 0, 0, 0};
    const auto good = hello.serialised();

    struct Case {
        const char* name;
        Bytes bytes;
        bool parses;
    };
    // Rewrites only the length: 0xF8 keeps the five flag bits, and eleven bits allow 2047 at most.
    auto withLength = [&](std::size_t length) {
        auto bytes = good;
        bytes[0] = static_cast<std::uint8_t>((bytes[0] & 0xF8) | (length >> 8 & 7));
        bytes[1] = static_cast<std::uint8_t>(length & 0xFF);
        return bytes;
    };
    const Case cases[] = {
        {"eleven bytes", Bytes(good.begin(), good.begin() + 11), false},
        {"length field 11", withLength(11), false},
        {"length field above the size", withLength(good.size() + 1), false},
        {"length field 2047 on 20 bytes", withLength(2047), false},
        {"exact", good, true},
        {"header only", withLength(12), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ATEMPacket::parse(c.bytes).has_value(), c.parses) << c.name;

    auto headerOnly = ATEMPacket::parse(withLength(12));
    ASSERT_TRUE(headerOnly);
    EXPECT_TRUE(headerOnly->payload.empty());
    EXPECT_EQ(headerOnly->flags, ATEMPacket::hello);

    // The length field decides where the packet ends, so bytes after it do not become payload.
    auto trailing = good;
    trailing.insert(trailing.end(), {0xDE, 0xAD});
    auto parsed = ATEMPacket::parse(trailing);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, hello);
}

} // namespace
