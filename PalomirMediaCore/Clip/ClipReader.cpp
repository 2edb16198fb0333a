#include "Clip/ClipReader.h"

#include "Audio/AudioResampler.h"
#include "Clip/ClipDecoder.h"
#include "PixelBuffer/PixelBufferPool.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace palomir {

namespace {

// Idle pictures kept for reuse: the clip's queue of due frames plus the one on show.
constexpr std::uint32_t kClipReaderIdlePictures = 16;

bool clipReaderSideFits(int side)
{
    return side > 0 && static_cast<std::uint32_t>(side) <= ClipReader::kMaxPictureSide;
}

// The shape of decoded sound the converter can read; nothing for the rare formats it does not
// take (8-bit, 64-bit integer).
std::optional<AudioResampler::Format> clipReaderSoundFormat(const AVFrame& frame)
{
    AudioResampler::Format format;
    format.sampleRate = frame.sample_rate;
    format.channels = frame.ch_layout.nb_channels;
    const auto sampleFormat = static_cast<AVSampleFormat>(frame.format);
    format.interleaved = !av_sample_fmt_is_planar(sampleFormat);
    switch (av_get_packed_sample_fmt(sampleFormat)) {
    case AV_SAMPLE_FMT_FLT:
        format.format = PCMFormat::float32;
        break;
    case AV_SAMPLE_FMT_S16:
        format.format = PCMFormat::int16;
        break;
    case AV_SAMPLE_FMT_S32:
        format.format = PCMFormat::int32;
        break;
    case AV_SAMPLE_FMT_DBL:
        format.format = PCMFormat::float64;
        break;
    default:
        return std::nullopt;
    }
    return format;
}

// The buffer from frame `skip` on.
PCMBufferRef clipReaderTail(const PCMBuffer& buffer, std::uint32_t skip)
{
    const std::uint32_t frames = buffer.frameLength() - skip;
    PCMBufferRef tail = PCMBuffer::makeFloat(buffer.sampleRate(), buffer.channelCount(), frames);
    if (!tail)
        return nullptr;
    tail->setFrameLength(frames);
    for (int c = 0; c < buffer.channelCount(); ++c)
        std::copy_n(buffer.floatChannel(c) + skip, frames, tail->floatChannel(c));
    return tail;
}

} // namespace

struct ClipReader::State {
    explicit State(const Options& options) : options(options) {}

    std::optional<Frame> picture(const AVFrame& frame);
    bool makeScaler(const AVFrame& frame);
    bool makeConverter(const AVFrame& frame, int delivered);
    // The frame's sound as a buffer, or an empty one (0 frames) while the converter still holds
    // it; nothing when it cannot be converted.
    PCMBufferRef convert(const AVFrame& frame);
    // Sound before the seek's point is cut away, as the picture's is dropped by its player: a
    // sound packet may begin up to a packet's length before it.
    PCMBufferRef fromSeekPoint(PCMBufferRef buffer, const AVFrame& frame);

    Options options;
    ClipDecoder video;
    ClipDecoder audio;
    bool reading = false; // a seek has started a read
    std::optional<double> soundFrom; // the latest seek's point, until sound past it came
    int channels = 0;     // of every sound buffer: the file's own count, 0 without usable sound
    ScalerPtr scaler;
    std::shared_ptr<PixelBufferPool> pool;
    int scalerFormat = -1;
    std::unique_ptr<AudioResampler> converter;
};

ClipReader::ClipReader() : ClipReader(Options {}) {}

ClipReader::ClipReader(Options options) : options_(options), state_(std::make_unique<State>(options)) {}

ClipReader::~ClipReader() = default;

ClipReader::Opened ClipReader::open(const std::string& path)
{
    state_ = std::make_unique<State>(options_);
    State& s = *state_;
    if (int error = s.video.open(path, AVMEDIA_TYPE_VIDEO, options_.threads); error < 0) {
        state_ = std::make_unique<State>(options_);
        return {0, error == AVERROR_STREAM_NOT_FOUND ? kNoVideoTrack : ClipDecoder::describe(error)};
    }
    const AVCodecParameters* picture = s.video.parameters();
    if (!clipReaderSideFits(picture->width) || !clipReaderSideFits(picture->height)) {
        state_ = std::make_unique<State>(options_);
        return {0, ClipDecoder::describe(AVERROR_INVALIDDATA)};
    }
    // Sound that cannot be read leaves a clip that plays on picture alone.
    if (s.audio.open(path, AVMEDIA_TYPE_AUDIO, options_.threads) == 0) {
        const int channels = s.audio.parameters()->ch_layout.nb_channels;
        s.channels = channels >= 1 && channels <= PCMBuffer::kMaxChannels ? channels : 0;
    }
    if (s.channels == 0)
        s.audio = ClipDecoder();
    return {s.video.duration(), std::nullopt};
}

std::optional<std::string> ClipReader::seek(double seconds)
{
    State& s = *state_;
    if (!s.video.isOpen())
        return std::nullopt;
    if (int error = s.video.seek(seconds); error < 0)
        return ClipDecoder::describe(error);
    if (s.channels > 0 && s.audio.seek(seconds) < 0)
        s.channels = 0;
    // What the converter still held belongs before the new point.
    s.converter.reset();
    s.soundFrom = std::max(seconds, 0.0);
    s.reading = true;
    return std::nullopt;
}

std::optional<ClipReader::Frame> ClipReader::nextFrame()
{
    State& s = *state_;
    if (!s.reading)
        return std::nullopt;
    const AVFrame* frame = s.video.next();
    return frame ? s.picture(*frame) : std::nullopt;
}

std::optional<ClipReader::Frame> ClipReader::State::picture(const AVFrame& frame)
{
    if (!clipReaderSideFits(frame.width) || !clipReaderSideFits(frame.height) || !makeScaler(frame))
        return std::nullopt;
    PixelBufferRef buffer = pool->buffer();
    if (!buffer)
        return std::nullopt;
    std::array<std::uint8_t*, 4> planes {buffer->data(), nullptr, nullptr, nullptr};
    std::array<int, 4> strides {static_cast<int>(buffer->bytesPerRow()), 0, 0, 0};
    if (sws_scale(scaler.get(), frame.data, frame.linesize, 0, frame.height, planes.data(), strides.data())
        != frame.height)
        return std::nullopt;
    return Frame {std::move(buffer), video.seconds(frame).value_or(0)};
}

bool ClipReader::State::makeScaler(const AVFrame& frame)
{
    const auto width = static_cast<std::uint32_t>(frame.width);
    const auto height = static_cast<std::uint32_t>(frame.height);
    if (scaler && pool->width() == width && pool->height() == height && scalerFormat == frame.format)
        return true;
    scaler = palomir::makeScaler(frame.width, frame.height, static_cast<AVPixelFormat>(frame.format), frame.width,
                                 frame.height, AV_PIX_FMT_BGRA, SWS_BILINEAR);
    pool = PixelBufferPool::make(width, height, PixelBuffer::Format::BGRA, kClipReaderIdlePictures);
    scalerFormat = frame.format;
    if (!scaler || !pool) {
        scaler.reset();
        return false;
    }
    return true;
}

PCMBufferRef ClipReader::nextAudio()
{
    State& s = *state_;
    if (!s.reading || s.channels == 0)
        return nullptr;
    // A first frame may stay inside the converter (its delay): read on until sound comes out.
    while (const AVFrame* frame = s.audio.next()) {
        PCMBufferRef buffer = s.convert(*frame);
        if (!buffer)
            return nullptr;
        buffer = s.fromSeekPoint(std::move(buffer), *frame);
        if (!buffer)
            return nullptr;
        if (buffer->frameLength() > 0)
            return buffer;
    }
    return nullptr;
}

bool ClipReader::State::makeConverter(const AVFrame& frame, int delivered)
{
    const std::optional<AudioResampler::Format> in = clipReaderSoundFormat(frame);
    if (!in)
        return false;
    const AudioResampler::Format out {kSoundRate, delivered, PCMFormat::float32, false};
    if (converter && converter->input() == *in && converter->output() == out)
        return true;
    converter = AudioResampler::make(*in, out);
    return converter != nullptr;
}

PCMBufferRef ClipReader::State::convert(const AVFrame& frame)
{
    if (frame.nb_samples <= 0)
        return nullptr;
    int delivered = std::min(frame.ch_layout.nb_channels, channels);
    if (options.deliveredChannelLimit > 0)
        delivered = std::min(delivered, options.deliveredChannelLimit);
    if (delivered < 1 || !makeConverter(frame, delivered))
        return nullptr;
    const int capacity = converter->maxOutput(frame.nb_samples);
    PCMBufferRef buffer = capacity > 0 ? PCMBuffer::makeFloat(kSoundRate, channels, static_cast<std::uint32_t>(capacity))
                                       : nullptr;
    if (!buffer)
        return nullptr;
    std::vector<std::uint8_t*> planes(static_cast<std::size_t>(delivered));
    for (int c = 0; c < delivered; ++c)
        planes[static_cast<std::size_t>(c)] = buffer->plane(c);
    const int written = converter->convert(frame.extended_data, frame.nb_samples, planes.data(), capacity);
    if (written < 0)
        return nullptr;
    // Channels the decoder did not deliver keep the silence a new buffer starts with: every
    // channel of what goes to air is filled.
    buffer->setFrameLength(static_cast<std::uint32_t>(written));
    return buffer;
}

} // namespace palomir

namespace palomir {

PCMBufferRef ClipReader::State::fromSeekPoint(PCMBufferRef buffer, const AVFrame& frame)
{
    const std::optional<double> start = audio.seconds(frame);
    if (!soundFrom || !start || buffer->frameLength() == 0)
        return buffer;
    const double early = (*soundFrom - *start) * kSoundRate;
    if (early >= buffer->frameLength()) {
        buffer->setFrameLength(0); // all of it before the point: read on
        return buffer;
    }
    soundFrom.reset();
    return early >= 1 ? clipReaderTail(*buffer, static_cast<std::uint32_t>(std::lround(early))) : buffer;
}

} // namespace palomir
