// Session descriptions come from any camera that answers DESCRIBE.
#include "Media/RTSP.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto result = palomir::RTSP::parseSDP(text, "rtsp://127.0.0.1/live");
    if (result.video && result.video->clockRate > palomir::RTSP::kMaxClockRate)
        std::abort();
    // A missing audio or video description is an accepted result; one that is present must have a
    // rate and channel count of at least 1.
    if (result.audio && (result.audio->clockRate < 1 || result.audio->channelCount < 1))
        std::abort();
    // These helpers get the raw text directly, whatever parseSDP made of it, and their results are
    // dropped.
    palomir::RTSP::parameterSets(text);
    palomir::RTSP::fmtpFields(text);
    palomir::RTSP::dataFromHex(text);
    return 0;
}
