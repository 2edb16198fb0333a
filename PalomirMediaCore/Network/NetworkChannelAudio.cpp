/*
 * Builds planar float buffers from interleaved sound, either 16-bit samples or a float block. Both
 * paths check the declared shape, allocate the buffer, set its length and then spread the samples
 * to planes. The receiver overload only gathers the shape and a copy function for the general one,
 * which can therefore run without a receiver.
 */
#include "Network/NetworkChannelAudio.h"

#include "PalomirMediaCore.h"

#include <cmath>
#include <vector>

namespace palomir {

namespace {

// Maps -32768 to exactly -1 and 32767 to just under 1.
constexpr float kInt16Scale = 1.0f / 32768.0f;

} // namespace

PCMBufferRef NetworkChannelAudio::pcmBuffer(std::span<const std::int16_t> samples, double sampleRate,
                                            std::int64_t channelCount)
{
    // Fewer samples than channels would make no whole frame, so that case is refused with the bad
    // shapes.
    if (channelCount < 1 || channelCount > PCMBuffer::kMaxChannels || samples.empty()
        || samples.size() < static_cast<std::size_t>(channelCount) || !std::isfinite(sampleRate) || sampleRate <= 0)
        return nullptr;
    const auto channels = static_cast<std::size_t>(channelCount);
    // Rounds down: 7 stereo samples make 3 frames and the seventh is left out.
    const std::size_t frames = samples.size() / channels;
    // Tested while the count is still a size_t, before it is narrowed to 32 bits.
    if (frames > PCMBuffer::kMaxFrameCapacity)
        return nullptr;
    PCMBufferRef buffer = PCMBuffer::makeFloat(sampleRate, static_cast<int>(channels),
                                               static_cast<std::uint32_t>(frames));
    if (!buffer)
        return nullptr;
    buffer->setFrameLength(static_cast<std::uint32_t>(frames));
    for (std::size_t c = 0; c < channels; ++c) {
        float* plane = buffer->floatChannel(static_cast<int>(c));
        // Frame 2 of channel 1 in stereo comes from index 2 * 2 + 1 = 5.
        for (std::size_t i = 0; i < frames; ++i)
            plane[i] = static_cast<float>(samples[i * channels + c]) * kInt16Scale;
    }
    return buffer;
}

PCMBufferRef NetworkChannelAudio::ndiAudioBuffer(PalomirNDIReceiver* receiver)
{
    return ndiAudioBuffer(palomirndi_receiver_audio_sample_rate(receiver), palomirndi_receiver_audio_channels(receiver),
                          palomirndi_receiver_audio_frame_count(receiver),
                          [receiver](float* destination, std::size_t capacity) {
                              return palomirndi_receiver_copy_audio(receiver, destination, capacity);
                          });
}

PCMBufferRef NetworkChannelAudio::ndiAudioBuffer(std::int32_t sampleRate, std::int32_t channels, std::int32_t frames,
                                                 const BlockCopy& copy)
{
    // These bounds also cap the allocations below, at 64 * 384,000 = 24,576,000 floats for the
    // block.
    if (channels < 1 || channels > kMaxNDIChannels || sampleRate < kMinNDISampleRate || sampleRate > kMaxNDISampleRate
        || frames < 1 || frames > sampleRate)
        return nullptr;
    PCMBufferRef buffer = PCMBuffer::makeFloat(sampleRate, channels, static_cast<std::uint32_t>(frames));
    if (!buffer)
        return nullptr;
    const auto width = static_cast<std::size_t>(channels);
    const auto length = static_cast<std::size_t>(frames);
    // The source delivers interleaved samples, so they land here first and are then split by
    // channel.
    std::vector<float> block(width * length, 0.0f);
    // On failure the new buffer is released with its reference and the caller gets none.
    if (!copy(block.data(), block.size()))
        return nullptr;
    buffer->setFrameLength(static_cast<std::uint32_t>(frames));
    for (std::size_t c = 0; c < width; ++c) {
        float* plane = buffer->floatChannel(static_cast<int>(c));
        for (std::size_t i = 0; i < length; ++i)
            plane[i] = block[i * width + c];
    }
    return buffer;
}

} // namespace palomir
