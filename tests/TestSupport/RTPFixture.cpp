#include "RTPFixture.h"

#include "Media/RTSP.h"
#include "Support/FileUtil.h"

#include <gtest/gtest.h>

namespace palomir::test {

namespace {
std::filesystem::path fixture(const std::string& file) { return std::filesystem::path(PALOMIR_RTP_FIXTURES) / file; }
} // namespace

std::vector<std::vector<std::uint8_t>> RTPFixture::rawPackets(const std::string& name)
{
    const auto bytes = FileUtil::readFile(fixture(name + ".rtp"));
    EXPECT_TRUE(bytes) << name;
    std::vector<std::vector<std::uint8_t>> packets;
    if (!bytes)
        return packets;
    for (std::size_t at = 0; at + 2 <= bytes->size();) {
        const std::size_t length = static_cast<std::uint8_t>((*bytes)[at]) << 8 | static_cast<std::uint8_t>((*bytes)[at + 1]);
        at += 2;
        EXPECT_LE(at + length, bytes->size()) << name;
        if (at + length > bytes->size())
            break;
        packets.emplace_back(bytes->begin() + static_cast<std::ptrdiff_t>(at), bytes->begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
    }
    return packets;
}

std::vector<RTSP::RTPPacket> RTPFixture::packets(const std::string& name)
{
    std::vector<RTSP::RTPPacket> packets;
    for (const auto& raw : rawPackets(name)) {
        auto packet = RTSP::parseRTP(raw);
        EXPECT_TRUE(packet) << name;
        if (packet)
            packets.push_back(std::move(*packet));
    }
    return packets;
}

std::string RTPFixture::sdp(const std::string& name)
{
    const auto text = FileUtil::readFile(fixture(name + ".sdp"));
    EXPECT_TRUE(text) << name;
    return text.value_or("");
}

} // namespace palomir::test
