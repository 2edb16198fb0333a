/*
 * Feeds single RTP packets to the depacketiser and checks the audio that comes out: PCM samples
 * for G.711, and AAC units wrapped in ADTS headers. The helpers build a stream description and a
 * matching payload, so each test changes only the part it is about. Packets with the wrong payload
 * type or an unusable description give an empty result, while a fault in a single AAC unit still
 * lets the good ones through.
 */
#include "Media/RTPAudioDepacketiser.h"

#include <gtest/gtest.h>

using namespace palomir;
using Bytes = std::vector<std::uint8_t>;
using AudioCodec = RTSP::AudioMediaDescription::Codec;
using Audio = RTPAudioDepacketiser;

namespace {

// The default config 11 90 reads as bits 00010 0011 0010: object type 2 (AAC LC), frequency index
// 3 (48000 Hz) and two channels. The ADTS bytes expected below follow from these values.
RTSP::AudioMediaDescription aac(std::optional<Bytes> config = Bytes{0x11, 0x90}, std::int64_t sizeLength = 13,
                                std::int64_t indexLength = 3)
{
    return {97, AudioCodec::aac, 48000, 2, "rtsp://h/a", std::move(config), sizeLength, indexLength};
}

// The default payload type 97 matches the one in aac(); a packet with another type would be
// ignored.
RTSP::RTPPacket packet(Bytes payload, std::uint8_t payloadType = 97) { return {payloadType, 0, 0, true, std::move(payload)}; }

// AU headers of 13-bit sizes and 3-bit indices, then the units' bytes (each filled with its index).
Bytes aacPayload(std::initializer_list<std::size_t> declared, std::size_t presentBytes)
{
    // The payload begins with the length of all headers in bits, 16 for each unit. For {3, 2} that
    // is 32, so the bytes start 00 20, 00 18, 00 10.
    const std::size_t bits = 16 * declared.size();
    Bytes out = {static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits)};
    for (const auto size : declared) {
        // Shifting by three leaves the index bits at 0, so a size of 3 becomes 0x0018. The 13 bits
        // limit a size to 8191.
        const auto header = static_cast<std::uint16_t>(size << 3);
        out.push_back(static_cast<std::uint8_t>(header >> 8));
        out.push_back(static_cast<std::uint8_t>(header));
    }
    std::uint8_t fill = 0;
    for (const auto size : declared) {
        out.insert(out.end(), size, fill++);
    }
    // Cuts the data to the requested number of bytes, so a test can declare more than it delivers:
    // {3, 2} with 4 leaves the second unit one byte short.
    out.resize(2 + 2 * declared.size() + presentBytes);
    return out;
}

// Returns a reference into the given value, which must stay alive. It throws if the value holds
// PCM instead of AAC.
const Bytes& frameOf(const Audio::DecodedAudio& value) { return std::get<Audio::AACADTS>(value).frame; }

TEST(RTPAudioDepacketiser, G711Tables)
{
    const auto& mu = Audio::uLawTable();
    const auto& a = Audio::aLawTable();
    // Mu-law has two codes for zero, one for each sign, and both must expand to 0.
    EXPECT_EQ(mu[0xFF], 0);
    EXPECT_EQ(mu[0x7F], 0);
    EXPECT_EQ(mu[0x00], -32124);
    EXPECT_EQ(mu[0x80], 32124);
    EXPECT_EQ(a[0xD5], 8);
    EXPECT_EQ(a[0x55], -8);
    EXPECT_EQ(a[0xAA], 32256);
    EXPECT_EQ(a[0x2A], -32256);
    // Both expansions are odd-symmetric about the sign bit.
    for (int code = 0; code < 128; ++code) {
        EXPECT_EQ(mu[code], -mu[code | 0x80]) << code;
        EXPECT_EQ(a[code], -a[code | 0x80]) << code;
    }
}

TEST(RTPAudioDepacketiser, G711Packets)
{
    Audio mu({0, AudioCodec::pcmu, 8000, 1, "c", std::nullopt, 13, 3});
    // One byte gives one sample, so 160 bytes become 160 samples; the first differs so that the
    // order is visible.
    Bytes payload(160, 0x00);
    payload[0] = 0xFF;
    auto out = mu.append(packet(payload, 0));
    ASSERT_EQ(out.size(), 1u);
    const auto& pcm = std::get<Audio::PCM>(out[0]);
    EXPECT_EQ(pcm.samples.size(), 160u);
    EXPECT_EQ(pcm.samples[0], 0);
    EXPECT_EQ(pcm.samples[1], -32124);
    EXPECT_EQ(pcm.sampleRate, 8000.0);
    EXPECT_EQ(pcm.channelCount, 1);

    Audio a({8, AudioCodec::pcma, 16000, 2, "c", std::nullopt, 13, 3});
    out = a.append(packet({0xD5, 0x55}, 8));
    ASSERT_EQ(out.size(), 1u);
    // With two channels the samples stay interleaved in packet order, giving 8 for one channel and
    // -8 for the other.
    EXPECT_EQ(out[0], (Audio::DecodedAudio{Audio::PCM{{8, -8}, 16000.0, 2}}));

    // Both packets are well-formed for their codec and are dropped only because the payload type
    // differs from the description's.
    EXPECT_TRUE(a.append(packet({0xD5}, 0)).empty());
    EXPECT_TRUE(Audio(aac()).append(packet(aacPayload({1}, 1), 96)).empty());
}

TEST(RTPAudioDepacketiser, AACOneUnitHeader)
{
    const auto out = Audio(aac()).append(packet(aacPayload({200}, 200)));
    ASSERT_EQ(out.size(), 1u);
    const auto frame = frameOf(out[0]);
    ASSERT_EQ(frame.size(), 207u);
    // The frame length is 200 + 7 = 207, stored in 13 bits across bytes 3 to 5: 0x19 is 207 / 8 =
    // 25, and the remaining 7 fills the top three bits of 0xFF. In 0x4C are the profile and the
    // frequency index 3.
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 7), (Bytes{0xFF, 0xF1, 0x4C, 0x80, 0x19, 0xFF, 0xFC}));

    const auto large = Audio(aac()).append(packet(aacPayload({1000}, 1000)));
    ASSERT_EQ(large.size(), 1u);
    const auto header = frameOf(large[0]);
    // For 1007 bytes the top two length bits are 0, the middle eight are 125 (0x7D) and the low
    // three are 7.
    EXPECT_EQ(header[3] & 3, 0);
    EXPECT_EQ(header[4], 0x7D);
    EXPECT_EQ(header[5], 0xFF);
}

TEST(RTPAudioDepacketiser, AACUnitsInOrderAndTruncation)
{
    auto out = Audio(aac()).append(packet(aacPayload({3, 2}, 5)));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(Bytes(frameOf(out[0]).begin() + 7, frameOf(out[0]).end()), (Bytes{0, 0, 0}));
    EXPECT_EQ(Bytes(frameOf(out[1]).begin() + 7, frameOf(out[1]).end()), (Bytes{1, 1}));

    // The second unit declares two bytes but only one is left, so it is dropped and the first is
    // kept.
    out = Audio(aac()).append(packet(aacPayload({3, 2}, 4)));
    ASSERT_EQ(out.size(), 1u);

    // Headers cut short drop the whole packet.
    EXPECT_TRUE(Audio(aac()).append(packet({0x00, 0x20, 0x00, 0x18, 0x00})).empty());
}

TEST(RTPAudioDepacketiser, AACUnusableDescriptionsAndPayloads)
{
    const auto payload = aacPayload({4}, 4);
    struct Case {
        const char* name;
        RTSP::AudioMediaDescription description;
        Bytes payload;
    };
    // The first two entries break the payload and the others break the description. In 17 80 the
    // frequency index is 15, which means an explicit rate follows, and 01 90 has object type 0. A
    // 16-bit header with size length 0 carries no size at all.
    const std::vector<Case> cases = {
        {"headers length 8", aac(), {0x00, 0x08, 0xFF, 0xFF}},
        {"one byte", aac(), {0x00}},
        {"no config", aac(std::nullopt), payload},
        {"explicit frequency", aac(Bytes{0x17, 0x80, 0x00, 0x00}), payload},
        {"object type 0", aac(Bytes{0x01, 0x90}), payload},
        {"config cut short", aac(Bytes{0x11}), payload},
        {"size length 0", aac(Bytes{0x11, 0x90}, 0, 16), payload},
        {"size length 33", aac(Bytes{0x11, 0x90}, 33, 3), payload},
        {"index length -1", aac(Bytes{0x11, 0x90}, 17, -1), payload},
        {"index length 33", aac(Bytes{0x11, 0x90}, 13, 33), payload},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(Audio(c.description).append(packet(c.payload)).empty()) << c.name;

    // The widest fields still read: 32-bit size, 32-bit index.
    const Bytes wide = {0x00, 0x40, 0, 0, 0, 2, 0, 0, 0, 0, 0xAB, 0xCD};
    EXPECT_EQ(Audio(aac(Bytes{0x11, 0x90}, 32, 32)).append(packet(wide)).size(), 1u);
}

TEST(RTPAudioDepacketiser, AACUnitTooLongForADTSIsSkipped)
{
    // 8185 bytes is the longest unit an ADTS frame can carry; the next one is skipped, and the
    // unit after it still comes out.
    const auto out = Audio(aac()).append(packet(aacPayload({8184, 8185, 2}, 8184 + 8185 + 2)));
    ASSERT_EQ(out.size(), 2u);
    // 8184 + 7 = 8191 is the largest value the 13-bit frame length can hold; 8185 would need 8192.
    EXPECT_EQ(frameOf(out[0]).size(), 8191u);
    // The length is 2 + 7 = 9, stored as 1 in byte 4 and 1 in the top three bits of 0x3F. The data
    // bytes are 2 because the skipped unit still used up fill value 1, which proves that its bytes
    // were stepped over.
    EXPECT_EQ(frameOf(out[1]), (Bytes{0xFF, 0xF1, 0x4C, 0x80, 0x01, 0x3F, 0xFC, 2, 2}));
}

} // namespace
