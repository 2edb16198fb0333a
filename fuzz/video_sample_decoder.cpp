// The RTSP picture decoder over whatever a camera's parameter sets and access units hold, with the
// format changing between units as a camera's does when its resolution or codec changes.
// Input: records [op][length: 2 bytes] and that many bytes (or the rest). op % 4: 0 a parameter set
// kept for the next format, 1 a new format of the kept sets (H.265 when the op's bit 2 is set), 2 an
// access unit (NAL units with 4-byte length prefixes) decoded in the current format, 3 the same
// unit as a key frame.
#include "Decoder/VideoSampleDecoder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    palomir::VideoSampleDecoder decoder(1);
    std::vector<std::vector<std::uint8_t>> sets;
    std::shared_ptr<const palomir::VideoFormat> format;
    std::size_t at = 0;
    while (size - at >= 3) {
        const std::uint8_t op = data[at];
        const std::size_t length = std::min<std::size_t>(std::size_t(data[at + 1]) << 8 | data[at + 2], size - at - 3);
        const std::uint8_t* body = data + at + 3;
        at += 3 + length;
        switch (op % 4) {
        case 0:
            sets.emplace_back(body, body + length);
            break;
        case 1:
            format = palomir::VideoFormat::make(
                op & 4 ? palomir::VideoFormat::Codec::hevc : palomir::VideoFormat::Codec::h264, std::move(sets));
            sets.clear();
            break;
        default: {
            palomir::EncodedVideoSample sample;
            sample.data.assign(body, body + length);
            sample.format = format;
            sample.isKeyframe = op % 4 == 3;
            decoder.decode(sample);
        }
        }
    }
    return 0;
}
