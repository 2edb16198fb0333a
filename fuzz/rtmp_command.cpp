// The RTMP command reader over arbitrary bytes: it must never crash, and a parsed command can only
// have come from a payload that starts with a string.
#include "Media/RTMP.h"

#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::span<const std::uint8_t> bytes(data, size);
    auto parsed = palomir::RTMP::parseCommand(bytes);
    if (parsed && (size < 12 || (data[0] != 0x02 && data[0] != 0x0C)))
        std::abort();
    std::size_t position = 0;
    if (palomir::RTMP::skipAMF0Object(bytes, position) && (position > size || data[position - 1] != 0x09))
        std::abort();
    return 0;
}
