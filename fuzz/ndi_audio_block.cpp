// The NDI audio block as a remote sender declares it: rate, channels and frames are the sender's,
// and the copy succeeds or fails as the receiver's does.
// Input: [rate: 4][channels: 4][frames: 4][copy succeeds: 1] then the block's floats, repeated.
#include "Network/NetworkChannelAudio.h"

#include <cstring>

namespace {

constexpr std::size_t kHeader = 13;

std::int32_t networkBlockField(const std::uint8_t* bytes)
{
    std::int32_t value = 0;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < kHeader)
        return 0;
    const bool succeeds = data[12] & 1;
    const std::uint8_t* samples = data + kHeader;
    const std::size_t sampleBytes = size - kHeader;
    auto copy = [&](float* destination, std::size_t capacity) {
        auto* bytes = reinterpret_cast<std::uint8_t*>(destination);
        for (std::size_t i = 0; sampleBytes > 0 && i < capacity * sizeof(float); ++i)
            bytes[i] = samples[i % sampleBytes];
        return succeeds;
    };
    palomir::PCMBufferRef buffer = palomir::NetworkChannelAudio::ndiAudioBuffer(
        networkBlockField(data), networkBlockField(data + 4), networkBlockField(data + 8), copy);
    if (buffer && buffer->frameLength() != std::uint32_t(networkBlockField(data + 8)))
        __builtin_trap();
    return 0;
}
