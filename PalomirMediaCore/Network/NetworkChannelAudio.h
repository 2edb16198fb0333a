#pragma once

#include "Audio/PCMBuffer.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

struct PalomirNDIReceiver;

namespace palomir {

// The sound of a network channel as the programme takes it: planar 32-bit float at the source's
// own rate and channel count, made from G.711's 16-bit samples or from the NDI receiver's
// interleaved float block. Every failure gives no buffer; the caller drops that piece of sound.
class NetworkChannelAudio {
public:
    // A remote sender declares its block's shape; anything outside these bounds is refused before
    // a byte is allocated for it.
    static constexpr std::int32_t kMaxNDIChannels = 64;
    static constexpr std::int32_t kMinNDISampleRate = 8'000;
    static constexpr std::int32_t kMaxNDISampleRate = 384'000;

    // Copies an interleaved block of `capacity` floats into `destination`; false when it cannot.
    using BlockCopy = std::function<bool(float* destination, std::size_t capacity)>;

    // Interleaved 16-bit samples: frames = samples ÷ channels (a trailing partial frame is
    // ignored), each value divided by 32768. None for no samples, fewer samples than channels, a
    // channel count below 1 or a rate that is not a positive number.
    static PCMBufferRef pcmBuffer(std::span<const std::int16_t> samples, double sampleRate,
                                  std::int64_t channelCount);

    // The receiver's waiting audio block spread to planes; none when no block waits.
    static PCMBufferRef ndiAudioBuffer(PalomirNDIReceiver* receiver);
    // The same from the block's declared shape and its copy: none when the channels lie outside
    // 1…64, the rate outside 8,000…384,000 Hz, the frames are below 1 or exceed one second at
    // that rate, or the copy fails.
    static PCMBufferRef ndiAudioBuffer(std::int32_t sampleRate, std::int32_t channels, std::int32_t frames,
                                       const BlockCopy& copy);
};

} // namespace palomir
