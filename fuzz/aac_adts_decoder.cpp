// The AAC decoder over whatever a camera sends as ADTS frames. One decoder takes the whole input,
// frame after frame, as the RTSP channel's does.
// Input: [rate pick][channels] then frames, each [length: 2 bytes] and that many bytes (or the rest).
#include "Network/AACADTSDecoder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace {

constexpr std::size_t kHeader = 2;
constexpr double kRates[] = {0, 8000, 11025, 16000, 22050, 32000, 44100, 48000, 96000, -1};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < kHeader)
        return 0;
    palomir::AACADTSDecoder decoder(kRates[data[0] % std::size(kRates)], std::int64_t(data[1] % 10) - 1);
    std::span<const std::uint8_t> rest(data + kHeader, size - kHeader);
    while (rest.size() >= 2) {
        const std::size_t length = std::min<std::size_t>((std::size_t(rest[0]) << 8 | rest[1]) % 8192, rest.size() - 2);
        decoder.decode(rest.subspan(2, length));
        rest = rest.subspan(2 + length);
    }
    return 0;
}
