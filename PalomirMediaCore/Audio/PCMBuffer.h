#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace palomir {

// The common sample formats of a PCMBuffer.
enum class PCMFormat { float32, int16, int32, float64 };

// One block of sound: sample rate, channel count, sample format, interleaved (one plane) or planar
// (one plane per channel), a frame capacity fixed at creation and a frame length within it. The
// samples start as silence. Made through `make`, which refuses a shape beyond the named bounds, so
// a field read from a peer can never ask for an unbounded allocation.
class PCMBuffer {
public:
    static constexpr int kMaxChannels = 256;
    static constexpr std::uint32_t kMaxFrameCapacity = 1u << 21;
    static constexpr std::size_t kMaxBytes = std::size_t {64} << 20;

    // Nothing when the channel count is outside 1…kMaxChannels, the capacity is 0 or above
    // kMaxFrameCapacity, the samples would take more than kMaxBytes or memory is short.
    static std::shared_ptr<PCMBuffer> make(double sampleRate, int channels, PCMFormat format, bool interleaved,
                                           std::uint32_t frameCapacity);

    // A planar 32-bit float buffer: the programme's own shape.
    static std::shared_ptr<PCMBuffer> makeFloat(double sampleRate, int channels, std::uint32_t frameCapacity)
    {
        return make(sampleRate, channels, PCMFormat::float32, false, frameCapacity);
    }

    double sampleRate() const { return sampleRate_; }
    int channelCount() const { return channels_; }
    PCMFormat format() const { return format_; }
    bool isInterleaved() const { return interleaved_; }
    std::uint32_t frameCapacity() const { return capacity_; }
    std::uint32_t frameLength() const { return length_; }
    // Clamped to the capacity.
    void setFrameLength(std::uint32_t frames);

    int planeCount() const { return interleaved_ ? 1 : channels_; }
    std::size_t bytesPerSample() const;
    // Bytes of one frame within one plane.
    std::size_t bytesPerFrame() const { return bytesPerSample() * (interleaved_ ? channels_ : 1); }
    std::uint8_t* plane(int index);
    const std::uint8_t* plane(int index) const;

    // Planar 32-bit float only (the buffers the programme mixes); every other shape answers false
    // and its float channels are null.
    bool hasFloatChannels() const { return format_ == PCMFormat::float32 && !interleaved_; }
    float* floatChannel(int channel);
    const float* floatChannel(int channel) const;

    PCMBuffer(const PCMBuffer&) = delete;
    PCMBuffer& operator=(const PCMBuffer&) = delete;

private:
    PCMBuffer(double sampleRate, int channels, PCMFormat format, bool interleaved, std::uint32_t capacity,
              std::unique_ptr<std::uint8_t[]> samples);

    double sampleRate_;
    int channels_;
    PCMFormat format_;
    bool interleaved_;
    std::uint32_t capacity_;
    std::uint32_t length_ = 0;
    std::unique_ptr<std::uint8_t[]> samples_;
};

using PCMBufferRef = std::shared_ptr<PCMBuffer>;
using ConstPCMBufferRef = std::shared_ptr<const PCMBuffer>;

} // namespace palomir
