#pragma once

#include "Audio/PCMBuffer.h"

#include <cstdint>
#include <memory>

struct SwrContext;

namespace palomir {

// One libswresample context from one PCM shape to another, kept across calls so a stream's
// buffers are converted as one continuous signal. Channel counts that differ are mapped, never
// mixed down: one input channel feeds every output channel, otherwise output channel c takes input
// channel c (missing ones are silent).
class AudioResampler {
public:
    // Input frames per libswresample call in the whole-buffer convert.
    static constexpr std::uint32_t kChunkFrames = 1024;

    struct Format {
        double sampleRate = 0;
        int channels = 0;
        PCMFormat format = PCMFormat::float32;
        bool interleaved = false;

        static Format of(const PCMBuffer& buffer);
        bool operator==(const Format&) const = default;
    };

    // The AVSampleFormat of a PCM shape.
    static int ffmpegSampleFormat(PCMFormat format, bool interleaved);

    // Nothing when libswresample refuses the pair.
    static std::unique_ptr<AudioResampler> make(const Format& in, const Format& out);
    ~AudioResampler();

    const Format& input() const { return in_; }
    const Format& output() const { return out_; }

    // Converts `inFrames` frames from the input planes (one for an interleaved shape) into at most
    // `outCapacity` frames of the output planes; what does not fit stays inside for the next call.
    // Frames written, or -1 on an error.
    int convert(const std::uint8_t* const* in, int inFrames, std::uint8_t* const* out, int outCapacity);
    // The most frames the next convert of `inFrames` can write.
    int maxOutput(int inFrames) const;
    // All of `in` into `out` from its frame 0; out's frame length becomes what was written. False
    // on an error or a shape other than the context's.
    bool convert(const PCMBuffer& in, PCMBuffer& out);

private:
    AudioResampler(SwrContext* context, const Format& in, const Format& out);

    SwrContext* context_;
    Format in_;
    Format out_;
};

} // namespace palomir
