#include "Media/RTSP.h"

#include <gtest/gtest.h>

using namespace palomir;
using Bytes = std::vector<std::uint8_t>;

namespace {

// A 12-byte header: first byte, second byte, sequence 0x0102, timestamp 0x0A0B0C0D, SSRC.
Bytes header(std::uint8_t first, std::uint8_t second = 0x60)
{
    return {first, second, 0x01, 0x02, 0x0A, 0x0B, 0x0C, 0x0D, 0xDE, 0xAD, 0xBE, 0xEF};
}

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Case {
    const char* name;
    Bytes bytes;
    std::optional<Bytes> payload; // absent: no packet
};

TEST(RTPPacket, HeaderTable)
{
    const Bytes csrc2(8, 0xCC);
    const std::vector<Case> cases = {
        {"11 bytes", Bytes(11, 0x80), std::nullopt},
        {"header only", header(0x80), std::nullopt},
        {"version 1", header(0x40) + Bytes{1, 2}, std::nullopt},
        {"version 3", header(0xC0) + Bytes{1, 2}, std::nullopt},
        {"plain", header(0x80) + Bytes{1, 2, 3}, Bytes{1, 2, 3}},
        {"two CSRCs, no payload", header(0x82) + csrc2, std::nullopt},
        {"two CSRCs", header(0x82) + csrc2 + Bytes{7}, Bytes{7}},
        {"CSRC list truncated", header(0x83) + csrc2, std::nullopt},
        {"extension of one word", header(0x90) + Bytes{0xBE, 0xDE, 0x00, 0x01, 9, 9, 9, 9, 5, 6}, Bytes{5, 6}},
        {"extension header truncated", header(0x90) + Bytes{0xBE, 0xDE, 0x00}, std::nullopt},
        {"extension body truncated", header(0x90) + Bytes{0xBE, 0xDE, 0x00, 0x02, 9, 9, 9, 9}, std::nullopt},
        {"CSRC and extension", header(0x91) + Bytes(4, 0xCC) + Bytes{0, 0, 0, 0, 4}, Bytes{4}},
        {"padding of three", header(0xA0) + Bytes{1, 2, 0, 0, 3}, Bytes{1, 2}},
        {"padding larger than payload", header(0xA0) + Bytes{1, 2, 9}, Bytes{1, 2, 9}},
        {"padding equal to payload", header(0xA0) + Bytes{0, 0, 3}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto packet = RTSP::parseRTP(c.bytes);
        ASSERT_EQ(packet.has_value(), c.payload.has_value()) << c.name;
        if (packet) {
            EXPECT_EQ(packet->payload, *c.payload) << c.name;
        }
    }
}

TEST(RTPPacket, Fields)
{
    const auto packet = RTSP::parseRTP(header(0x80, 0xE0) + Bytes{1});
    ASSERT_TRUE(packet);
    EXPECT_EQ(*packet, (RTSP::RTPPacket{96, 0x0102, 0x0A0B0C0D, true, {1}}));
    EXPECT_FALSE(RTSP::parseRTP(header(0x80, 0x08) + Bytes{1})->marker);
}

} // namespace
