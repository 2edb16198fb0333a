// A packet sequence cut from the input drives the video depacketiser (and through the parameter
// sets it meets, the sequence parameter set parser and the decoder configuration records).
// Input: one byte choosing the codec, then records of [flags][length: 2 bytes][payload], where
// flags bit 0 is the marker and bits 1-7 the step of the RTP timestamp.
#include "Media/RTPVideoDepacketiser.h"
#include "Media/SequenceParameterSet.h"

#include <cstdlib>

using palomir::RTPVideoDepacketiser;

namespace {

void check(const RTPVideoDepacketiser::AccessUnit& unit)
{
    if (!unit.sample.format || !unit.sample.data.empty() || unit.frame.data.empty()
        || unit.frame.data.size() > RTPVideoDepacketiser::kMaxAccessUnitBytes)
        std::abort();
    std::span<const std::uint8_t> data = unit.frame.data;
    while (!data.empty()) { // the length prefixes tile the unit exactly
        if (data.size() < 5)
            std::abort();
        const std::size_t length = std::size_t{data[0]} << 24 | data[1] << 16 | data[2] << 8 | data[3];
        if (length == 0 || length > data.size() - 4)
            std::abort();
        data = data.subspan(4 + length);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    std::span<const std::uint8_t> input(data + 1, size - 1);
    palomir::SequenceParameterSet::parseH264(input);
    palomir::SequenceParameterSet::parseHEVC(input);

    using Codec = RTPVideoDepacketiser::Codec;
    RTPVideoDepacketiser depacketiser(data[0] & 1 ? Codec::h265 : Codec::h264, 90000, {});
    std::uint32_t timestamp = 0;
    while (input.size() >= 3) {
        const std::uint8_t flags = input[0];
        const std::size_t length = std::min<std::size_t>(input[1] << 8 | input[2], input.size() - 3);
        palomir::RTSP::RTPPacket packet{96, 0, timestamp += flags >> 1, (flags & 1) != 0,
                                        {input.begin() + 3, input.begin() + 3 + static_cast<std::ptrdiff_t>(length)}};
        input = input.subspan(3 + length);
        if (packet.payload.empty())
            continue;
        if (const auto unit = depacketiser.append(packet))
            check(*unit);
    }
    return 0;
}
