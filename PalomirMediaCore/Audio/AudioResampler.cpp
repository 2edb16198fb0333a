/*
 * Wraps one libswresample context whose two shapes are fixed when make() builds it. The raw
 * convert() passes plane pointers straight to the library, and the PCMBuffer overload drives it
 * chunk by chunk, moving the pointers forward as it goes. Samples held back by the library stay in
 * the context between calls, so the order of calls is the order of the signal, and separate
 * streams need separate resamplers.
 */
#include "Audio/AudioResampler.h"

#include <algorithm>
#include <cmath>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace palomir {

namespace {

AVSampleFormat sampleFormat(PCMFormat format, bool interleaved)
{
    return static_cast<AVSampleFormat>(AudioResampler::ffmpegSampleFormat(format, interleaved));
}

// Only the number of channels is given, with no speaker positions, because the sources' channels
// have no known placement.
AVChannelLayout unspecifiedLayout(int channels)
{
    AVChannelLayout layout {};
    layout.order = AV_CHANNEL_ORDER_UNSPEC;
    layout.nb_channels = channels;
    return layout;
}

// Maps rather than mixes (see the header), so a camera's sixteen discrete channels do not become
// a sum of unrelated microphones.
bool setChannelMap(SwrContext* context, int inChannels, int outChannels)
{
    // One row per output channel, with inChannels entries in each. Two inputs to three outputs
    // gives {1,0, 0,1, 0,0}, so the third output is silent; one input to two outputs gives {1, 1}.
    std::vector<double> matrix(static_cast<std::size_t>(inChannels) * outChannels, 0.0);
    for (int out = 0; out < outChannels; ++out) {
        const int in = inChannels == 1 ? 0 : out;
        if (in < inChannels)
            matrix[static_cast<std::size_t>(out) * inChannels + in] = 1.0;
    }
    return swr_set_matrix(context, matrix.data(), inChannels) >= 0;
}

bool rateFitsInt(double rate)
{
    // Rejects NaN and infinity too; the upper bound keeps the rounded rate well inside an int.
    return std::isfinite(rate) && rate >= 1 && rate <= 1e7;
}

} // namespace

int AudioResampler::ffmpegSampleFormat(PCMFormat format, bool interleaved)
{
    switch (format) {
    case PCMFormat::int16:
        return interleaved ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_S16P;
    case PCMFormat::int32:
        return interleaved ? AV_SAMPLE_FMT_S32 : AV_SAMPLE_FMT_S32P;
    case PCMFormat::float64:
        return interleaved ? AV_SAMPLE_FMT_DBL : AV_SAMPLE_FMT_DBLP;
    // float32 shares the final return, which also answers for a value outside the enum.
    case PCMFormat::float32:
        break;
    }
    return interleaved ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_FLTP;
}

AudioResampler::Format AudioResampler::Format::of(const PCMBuffer& buffer)
{
    return {buffer.sampleRate(), buffer.channelCount(), buffer.format(), buffer.isInterleaved()};
}

std::unique_ptr<AudioResampler> AudioResampler::make(const Format& in, const Format& out)
{
    if (!rateFitsInt(in.sampleRate) || !rateFitsInt(out.sampleRate) || in.channels < 1 || out.channels < 1
        || in.channels > PCMBuffer::kMaxChannels || out.channels > PCMBuffer::kMaxChannels)
        return nullptr;
    AVChannelLayout inLayout = unspecifiedLayout(in.channels);
    AVChannelLayout outLayout = unspecifiedLayout(out.channels);
    SwrContext* context = nullptr;
    // The library takes whole hertz, so a rate of 44099.6 runs as 44100, while the stored Format
    // keeps the exact value.
    if (swr_alloc_set_opts2(&context, &outLayout, sampleFormat(out.format, out.interleaved),
                            static_cast<int>(std::lround(out.sampleRate)), &inLayout,
                            sampleFormat(in.format, in.interleaved), static_cast<int>(std::lround(in.sampleRate)), 0,
                            nullptr)
            < 0
        || !context)
        return nullptr;
    // The matrix has to be set before swr_init(), which builds the mixing from it. Equal counts
    // need no matrix, as each channel passes straight through.
    if ((in.channels != out.channels && !setChannelMap(context, in.channels, out.channels)) || swr_init(context) < 0) {
        swr_free(&context);
        return nullptr;
    }
    // The object owns the context from here on and frees it in its destructor.
    return std::unique_ptr<AudioResampler>(new AudioResampler(context, in, out));
}

AudioResampler::AudioResampler(SwrContext* context, const Format& in, const Format& out)
    : context_(context), in_(in), out_(out)
{
}

AudioResampler::~AudioResampler()
{
    swr_free(&context_);
}

int AudioResampler::convert(const std::uint8_t* const* in, int inFrames, std::uint8_t* const* out, int outCapacity)
{
    const int written = swr_convert(context_, const_cast<std::uint8_t**>(out), outCapacity,
                                    const_cast<const std::uint8_t**>(in), inFrames);
    return written < 0 ? -1 : written;
}

int AudioResampler::maxOutput(int inFrames) const
{
    return swr_get_out_samples(context_, inFrames);
}

bool AudioResampler::convert(const PCMBuffer& in, PCMBuffer& out)
{
    // Rates are compared as exact doubles, so a buffer must carry the very rate given to make(),
    // not its rounded form.
    if (!(Format::of(in) == in_) || !(Format::of(out) == out_))
        return false;
    std::vector<const std::uint8_t*> inPlanes(static_cast<std::size_t>(in.planeCount()));
    std::vector<std::uint8_t*> outPlanes(static_cast<std::size_t>(out.planeCount()));
    std::uint32_t read = 0;
    std::uint32_t written = 0;
    // In chunks: libswresample sizes its working buffers by the call, so one call for a whole
    // second of 64 channels would ask for tens of megabytes.
    do {
        // An input of 2500 frames goes in as 1024, 1024 and 452. An empty input still makes one
        // pass, with a chunk of 0.
        const int chunk = static_cast<int>(std::min(in.frameLength() - read, kChunkFrames));
        // The offset is in bytes within each plane: after 1024 frames of planar float it is 4096.
        // An interleaved buffer has one plane, and its frame size already covers all channels.
        for (int p = 0; p < in.planeCount(); ++p)
            inPlanes[static_cast<std::size_t>(p)] = in.plane(p) + read * in.bytesPerFrame();
        for (int p = 0; p < out.planeCount(); ++p)
            outPlanes[static_cast<std::size_t>(p)] = out.plane(p) + written * out.bytesPerFrame();
        // maxOutput() can return a negative error code, which becomes no room here. The other
        // bound keeps the library from writing past the end of the planes.
        const int room = std::min(static_cast<int>(out.frameCapacity() - written), std::max(maxOutput(chunk), 0));
        const int produced = convert(inPlanes.data(), chunk, outPlanes.data(), room);
        // The frame length of out is left as it was, though earlier chunks may already have
        // replaced some of its samples.
        if (produced < 0)
            return false;
        read += static_cast<std::uint32_t>(chunk);
        written += static_cast<std::uint32_t>(produced);
    } while (read < in.frameLength() && written < out.frameCapacity());
    out.setFrameLength(written);
    return true;
}

} // namespace palomir
