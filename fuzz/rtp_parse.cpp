// Every interleaved payload of an RTSP connection goes through the RTP header parser.
#include "Media/RTSP.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto packet = palomir::RTSP::parseRTP({data, size});
    if (packet && (packet->payload.empty() || packet->payload.size() > size - 12 || packet->payloadType > 127))
        std::abort();
    return 0;
}
