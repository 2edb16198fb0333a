/*
 * Unpacks camera audio from RTP payloads. append() drops packets of another payload type, then
 * either maps each G.711 byte through a 256-entry table or hands the payload to decodeAAC(). That
 * path parses the AudioSpecificConfig again for each packet, takes the unit sizes from the
 * bit-packed headers and cuts the data behind them into ADTS frames. Headers that cannot be read
 * give an empty result, not an error.
 */
#include "Media/RTPAudioDepacketiser.h"

#include "Media/BitReader.h"

namespace palomir {

namespace {

constexpr std::uint8_t kExplicitFrequencyIndex = 15;
constexpr std::int16_t kULawBias = 0x84;

// The code travels inverted, so it is complemented first: low four bits are the step, the next
// three the shift, the top one the sign. The bias is added before the shift and taken off after
// it: 0xFF gives 132 - 132 = 0, and 0x00 gives 132 - (252 << 7) = -32124.
constexpr std::int16_t expandULaw(std::uint8_t code)
{
    const std::uint8_t complemented = static_cast<std::uint8_t>(~code);
    int t = ((complemented & 0x0F) << 3) + kULawBias;
    t <<= (complemented & 0x70) >> 4;
    return static_cast<std::int16_t>((complemented & 0x80) ? kULawBias - t : t - kULawBias);
}

// A-law flips every other bit (0x55), and a set top bit means positive here. Segment 0 is linear;
// the others add 0x108 and double per segment. 0xD5 becomes 0x80 and gives 8; 0x2A becomes 0x7F
// and gives -(504 << 6) = -32256.
constexpr std::int16_t expandALaw(std::uint8_t code)
{
    const std::uint8_t value = code ^ 0x55;
    int t = (value & 0x0F) << 4;
    const int segment = (value & 0x70) >> 4;
    t = segment == 0 ? t + 8 : (t + 0x108) << (segment - 1);
    return static_cast<std::int16_t>((value & 0x80) ? t : -t);
}

template <typename Expand>
constexpr std::array<std::int16_t, 256> makeTable(Expand expand)
{
    std::array<std::int16_t, 256> table{};
    for (int code = 0; code < 256; ++code)
        table[code] = expand(static_cast<std::uint8_t>(code));
    return table;
}

// Built at compile time: shared read-only by every thread from the start.
constexpr auto kULawTable = makeTable(expandULaw);
constexpr auto kALawTable = makeTable(expandALaw);

} // namespace

const std::array<std::int16_t, 256>& RTPAudioDepacketiser::uLawTable() { return kULawTable; }
const std::array<std::int16_t, 256>& RTPAudioDepacketiser::aLawTable() { return kALawTable; }

std::vector<RTPAudioDepacketiser::DecodedAudio> RTPAudioDepacketiser::append(const RTSP::RTPPacket& packet) const
{
    if (packet.payloadType != description_.payloadType)
        return {};
    if (description_.codec == RTSP::AudioMediaDescription::Codec::aac)
        return decodeAAC(packet.payload);
    // Whatever is neither AAC nor PCMU is expanded as A-law.
    const auto& table = description_.codec == RTSP::AudioMediaDescription::Codec::pcmu ? kULawTable : kALawTable;
    PCM pcm{.samples = {}, .sampleRate = static_cast<double>(description_.clockRate), .channelCount = description_.channelCount};
    pcm.samples.reserve(packet.payload.size());
    for (const auto code : packet.payload)
        pcm.samples.push_back(table[code]);
    return {std::move(pcm)};
}

std::vector<RTPAudioDepacketiser::DecodedAudio> RTPAudioDepacketiser::decodeAAC(std::span<const std::uint8_t> payload) const
{
    const auto& config = description_.audioSpecificConfig;
    const auto prefix = config ? ADTSPrefix::parse(*config) : std::nullopt;
    // Field widths come from the camera's description: outside these the headers cannot be read.
    const auto sizeLength = description_.sizeLength, indexLength = description_.indexLength;
    if (!prefix || sizeLength < 1 || sizeLength > kMaxFieldBits || indexLength < 0 || indexLength > kMaxFieldBits
        || payload.size() < 2)
        return {};
    // At least 1, since sizeLength is, so the divisions below cannot divide by zero.
    const std::int64_t bitsPerHeader = sizeLength + indexLength;
    // Counted in bits, not bytes: with 13 + 3 bits per header, a value of 32 announces two units.
    const std::int64_t headersLength = payload[0] << 8 | payload[1];
    if (headersLength < bitsPerHeader)
        return {};

    BitReader bits(payload.subspan(2));
    std::vector<std::size_t> sizes;
    for (std::int64_t i = 0; i < headersLength / bitsPerHeader; ++i) {
        const auto size = bits.read(static_cast<int>(sizeLength));
        // The index value is not used, but its bits must be consumed to reach the next size. One
        // unreadable header gives up the whole packet.
        if (!size || !bits.read(static_cast<int>(indexLength)))
            return {};
        sizes.push_back(static_cast<std::size_t>(*size));
    }

    std::vector<DecodedAudio> units;
    auto data = payload.subspan(2 + bits.nextByteIndex());
    for (const auto size : sizes) {
        // A size that runs past the payload ends the walk; the units before it are still returned.
        if (size > data.size())
            break;
        // The ADTS frame length has 13 bits: a longer unit cannot be framed and is skipped.
        if (size + kADTSHeaderBytes <= kMaxADTSFrameBytes) {
            const auto header = prefix->header(size);
            AACADTS unit;
            unit.frame.reserve(kADTSHeaderBytes + size);
            unit.frame.insert(unit.frame.end(), header.begin(), header.end());
            unit.frame.insert(unit.frame.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(size));
            units.push_back(std::move(unit));
        }
        // Skipped units are stepped over too, or the next size would be applied to the wrong
        // bytes.
        data = data.subspan(size);
    }
    return units;
}

std::optional<RTPAudioDepacketiser::ADTSPrefix> RTPAudioDepacketiser::ADTSPrefix::parse(std::span<const std::uint8_t> audioSpecificConfig)
{
    BitReader bits(audioSpecificConfig);
    const auto objectType = bits.read(5), samplingIndex = bits.read(4), channels = bits.read(4);
    // ADTS has room for a table index but not for a frequency written out, and object type 0 would
    // wrap to 255 when 1 is subtracted. The bytes 0x12 0x10 pass with type 2, index 4 and 2
    // channels.
    if (!objectType || !samplingIndex || !channels || *samplingIndex == kExplicitFrequencyIndex || *objectType == 0)
        return std::nullopt;
    return ADTSPrefix{static_cast<std::uint8_t>(*objectType - 1), static_cast<std::uint8_t>(*samplingIndex),
                      static_cast<std::uint8_t>(*channels)};
}

std::array<std::uint8_t, 7> RTPAudioDepacketiser::ADTSPrefix::header(std::size_t payloadLength) const
{
    // The length counts the header itself and is split 2 + 8 + 3 bits over three bytes: 200
    // payload bytes make 207, stored as 0, 25 and 7.
    const std::size_t frameLength = payloadLength + kADTSHeaderBytes;
    return {
        0xFF,
        0xF1, // MPEG-4, layer 0, no CRC
        static_cast<std::uint8_t>((profile & 3) << 6 | samplingIndex << 2 | channelConfiguration >> 2),
        static_cast<std::uint8_t>((channelConfiguration & 3) << 6 | ((frameLength >> 11) & 3)),
        static_cast<std::uint8_t>((frameLength >> 3) & 0xFF),
        static_cast<std::uint8_t>((frameLength & 7) << 5 | 0x1F),
        0xFC, // buffer fullness all ones (variable rate), one raw data block
    };
}

} // namespace palomir
