#pragma once

#include "Audio/PCMBuffer.h"
#include "Writer/FFmpegHandles.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace palomir {

// Decodes the AAC of an RTSP camera, one whole ADTS frame (header included) at a time, with
// libavcodec's own AAC decoder, into planar 32-bit float. The stream's rate and channel count are
// what the session description said; the ADTS header of each frame has the last word, so a buffer
// always carries the sound's true shape. Used from one thread at a time.
class AACADTSDecoder {
public:
    // A frame shorter than this holds no access unit behind its 7-byte header.
    static constexpr std::size_t kMinFrameBytes = 8;
    static constexpr int kMaxOutputFrames = 4096;
    static constexpr double kFallbackSampleRate = 48'000;
    static constexpr int kFallbackChannels = 2;

    // A rate that is not a positive number or channels outside 1…PCMBuffer::kMaxChannels give
    // 48 kHz stereo.
    AACADTSDecoder(double sampleRate, std::int64_t channelCount);

    double sampleRate() const { return sampleRate_; }
    int channelCount() const { return channels_; }

    // The sound of one frame, or none when the frame is too short or does not decode.
    PCMBufferRef decode(std::span<const std::uint8_t> frame);

private:
    bool openDecoder();

    double sampleRate_;
    int channels_;
    CodecContextPtr context_; // made at the first decode
    PacketPtr packet_;
    FramePtr frame_;
    bool unavailable_ = false;
};

} // namespace palomir
