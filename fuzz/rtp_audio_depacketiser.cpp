// The audio depacketiser with a description as hostile as its packets: the header widths and the
// AudioSpecificConfig come from the camera's session description.
// Input: [codec][sizeLength][indexLength][config length][config...] then records of
// [length: 2 bytes][payload].
#include "Media/RTPAudioDepacketiser.h"

#include <cstdlib>

using palomir::RTPAudioDepacketiser;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The four fixed header bytes must be present before they are read, and the subtractions of 4
    // below would wrap on a shorter input.
    if (size < 4)
        return 0;
    using Codec = palomir::RTSP::AudioMediaDescription::Codec;
    // AAC fills two of the four slots, so the two-bit mask always lands on an entry and half of
    // the first-byte values reach the AAC path.
    const Codec codecs[] = {Codec::pcmu, Codec::pcma, Codec::aac, Codec::aac};
    // Clamped to what is left: a length byte of 200 in a 10-byte input gives a 6-byte config and
    // no records.
    const std::size_t configLength = std::min<std::size_t>(data[3], size - 4);
    // The width bytes are taken as signed, so 0xFF arrives as -1 and negative header widths are
    // tried too.
    palomir::RTSP::AudioMediaDescription description{
        97, codecs[data[0] & 3], 48000, 2, "rtsp://127.0.0.1/live/audio",
        std::vector<std::uint8_t>(data + 4, data + 4 + configLength),
        static_cast<std::int8_t>(data[1]), static_cast<std::int8_t>(data[2])};
    const RTPAudioDepacketiser depacketiser(description);

    std::span<const std::uint8_t> input(data + 4 + configLength, size - 4 - configLength);
    while (input.size() >= 2) {
        const std::size_t length = std::min<std::size_t>(input[0] << 8 | input[1], input.size() - 2);
        palomir::RTSP::RTPPacket packet{97, 0, 0, true, {input.begin() + 2, input.begin() + 2 + static_cast<std::ptrdiff_t>(length)}};
        // Even a zero-length record consumes its two length bytes, so the loop ends.
        input = input.subspan(2 + length);
        for (const auto& value : depacketiser.append(packet)) {
            if (const auto* adts = std::get_if<RTPAudioDepacketiser::AACADTS>(&value)) {
                // Seven bytes is the shortest ADTS header, and 0xFF opens its sync word.
                if (adts->frame.size() > RTPAudioDepacketiser::kMaxADTSFrameBytes || adts->frame.size() < 7 || adts->frame[0] != 0xFF)
                    std::abort();
            } else if (std::get<RTPAudioDepacketiser::PCM>(value).samples.size() != packet.payload.size()) {
                // G.711 carries one sample per byte, so the counts must match.
                std::abort();
            }
        }
    }
    return 0;
}
