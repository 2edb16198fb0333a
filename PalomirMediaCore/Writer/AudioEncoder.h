#pragma once

#include "Writer/FFmpegHandles.h"

#include <cstdint>
#include <memory>

namespace palomir {

// Turns interleaved signed 32-bit samples into the take's audio: 32-bit integer PCM, or AAC at
// 96,000 bits per second per channel. Stamps count samples from 0, so the audio timeline stays
// continuous as long as every span (sound or silence) passes through here in order.
class AudioEncoder {
public:
    static constexpr std::int64_t kAacBitsPerChannel = 96'000;

    // None when the encoder cannot take this many channels at this rate; the take then goes
    // without audio.
    static std::unique_ptr<AudioEncoder> open(bool aac, std::uint32_t channels, std::uint32_t sampleRate);

    const AVCodecContext* context() const { return context_.get(); }
    AVRational timeBase() const { return context_->time_base; }
    std::int64_t samplePosition() const { return position_; }

    // Each returns 0 or a negative AVERROR; a sink failure is passed on as it came.
    int encode(const std::int32_t* interleaved, std::uint32_t frames, const PacketSink& sink);
    // Planar 32-bit float, `frames` in each of the encoder's channels; AAC only.
    int encodePlanar(const float* const* planes, std::uint32_t frames, const PacketSink& sink);
    int silence(std::int64_t frames, const PacketSink& sink);
    int flush(const PacketSink& sink);

private:
    AudioEncoder() = default;
    FramePtr makeFrame(int samples) const;
    int queue(const std::int32_t* interleaved, std::uint32_t frames, const PacketSink& sink);
    int sendWholeFrames(const PacketSink& sink);
    int sendFromFifo(int samples, const PacketSink& sink);
    int send(AVFrame* frame, const PacketSink& sink);

    CodecContextPtr context_;
    AudioFifoPtr fifo_; // AAC only: gathers whole encoder frames
    PacketPtr packet_;
    std::uint32_t channels_ = 0;
    std::int64_t position_ = 0; // sample frames handed to the encoder so far
};

} // namespace palomir
