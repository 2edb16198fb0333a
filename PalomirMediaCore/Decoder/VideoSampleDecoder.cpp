/*
 * Feeds compressed samples to an FFmpeg decoder and turns the decoded frames into BGRA pictures.
 * For each sample, decode has prepare keep or rebuild the State, sends one packet, then drains the
 * frames through State::picture. The scaler and buffer pool are made when a frame arrives, because
 * size and pixel format are taken from the frame and not from the sample's format. There is no
 * locking, so calls must not overlap.
 */
#include "Decoder/VideoSampleDecoder.h"

#include "PixelBuffer/PixelBuffer.h"
#include "PixelBuffer/PixelBufferPool.h"
#include "Writer/FFmpegHandles.h"

extern "C" {
#include <libavutil/mem.h>
}

#include <array>
#include <cstring>

namespace palomir {

// Everything bound to one open decoder. It reaches state_ only after the codec has opened, so
// decode can use codec, packet and frame without checking them.
struct VideoSampleDecoder::State {
    std::shared_ptr<const VideoFormat> format; // the format the decoder was opened with
    CodecContextPtr codec;
    PacketPtr packet;
    FramePtr frame;
    ScalerPtr scaler;
    int scalerFormat = AV_PIX_FMT_NONE;
    std::shared_ptr<PixelBufferPool> pool;

    PixelBufferRef picture();
    bool makeScaler();
};

namespace {

bool videoSampleDecoderSameFormat(const VideoFormat& a, const VideoFormat& b)
{
    // Compares contents, so an equal format in a new object keeps the decoder and the reference
    // pictures it holds.
    return a.codec == b.codec && a.extradata == b.extradata;
}

} // namespace

VideoSampleDecoder::VideoSampleDecoder(int threads) : threads_(threads) {}

VideoSampleDecoder::~VideoSampleDecoder() = default;

PixelBufferRef VideoSampleDecoder::decode(const EncodedVideoSample& sample)
{
    if (!sample.format || sample.data.empty() || !prepare(sample.format))
        return nullptr;
    State& s = *state_;
    // The packet is reused: this drops the previous sample's bytes and resets its fields, so an
    // old key flag cannot carry over to the next sample.
    av_packet_unref(s.packet.get());
    if (av_new_packet(s.packet.get(), static_cast<int>(sample.data.size())) < 0)
        return nullptr;
    std::memcpy(s.packet->data, sample.data.data(), sample.data.size());
    s.packet->pts = sample.presentationTime;
    if (sample.isKeyframe)
        s.packet->flags |= AV_PKT_FLAG_KEY;
    if (avcodec_send_packet(s.codec.get(), s.packet.get()) < 0)
        return nullptr;
    // A unit normally completes one picture; should a stream hand out more, the newest is kept.
    PixelBufferRef newest;
    // Ends when the decoder wants more input or reports an error. A frame that fails to convert is
    // skipped and leaves an earlier picture in place.
    while (avcodec_receive_frame(s.codec.get(), s.frame.get()) == 0) {
        if (PixelBufferRef picture = s.picture())
            newest = std::move(picture);
        av_frame_unref(s.frame.get());
    }
    return newest;
}

bool VideoSampleDecoder::prepare(const std::shared_ptr<const VideoFormat>& format)
{
    if (state_ && (state_->format == format || videoSampleDecoderSameFormat(*state_->format, *format)))
        return true;
    // The old decoder goes before the new one is tried, so a failure below leaves no state and the
    // next sample starts again from here.
    state_.reset();
    const AVCodec* codec =
        avcodec_find_decoder(format->codec == VideoFormat::Codec::hevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
    auto state = std::make_unique<State>();
    state->codec = allocCodecContext(codec);
    state->packet = allocPacket();
    state->frame = allocFrame();
    if (!codec || !state->codec || !state->packet || !state->frame || format->extradata.empty())
        return false;
    AVCodecContext& context = *state->codec;
    // FFmpeg may read past the end of the extradata, hence the zeroed padding. The block must come
    // from its own allocator, because the codec context frees it.
    context.extradata = static_cast<std::uint8_t*>(av_mallocz(format->extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!context.extradata)
        return false;
    std::memcpy(context.extradata, format->extradata.data(), format->extradata.size());
    context.extradata_size = static_cast<int>(format->extradata.size());
    context.thread_type = FF_THREAD_SLICE;
    context.thread_count = threads_;
    if (avcodec_open2(&context, codec, nullptr) < 0)
        return false;
    state->format = format;
    state_ = std::move(state);
    ++decodersMade_;
    return true;
}

PixelBufferRef VideoSampleDecoder::State::picture()
{
    if (!PixelBuffer::isValid(static_cast<std::uint32_t>(frame->width), static_cast<std::uint32_t>(frame->height),
                              PALOMIR_PIXEL_FORMAT_BGRA)
        || !makeScaler())
        return nullptr;
    PixelBufferRef buffer = pool->buffer();
    if (!buffer)
        return nullptr;
    std::array<std::uint8_t*, 4> planes {buffer->data(), nullptr, nullptr, nullptr};
    std::array<int, 4> strides {static_cast<int>(buffer->bytesPerRow()), 0, 0, 0};
    // Fewer lines written than the frame has counts as a failure, so a partly filled picture is
    // not returned.
    if (sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, planes.data(), strides.data())
        != frame->height)
        return nullptr;
    return buffer;
}

bool VideoSampleDecoder::State::makeScaler()
{
    const auto width = static_cast<std::uint32_t>(frame->width);
    const auto height = static_cast<std::uint32_t>(frame->height);
    // A stream can change size without new extradata, say from 1280x720 to 1920x1080, so each
    // frame is checked. The pool is read unchecked here because a set scaler implies a set pool.
    if (scaler && pool->width() == width && pool->height() == height && scalerFormat == frame->format)
        return true;
    scaler = palomir::makeScaler(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), frame->width,
                                 frame->height, AV_PIX_FMT_BGRA, SWS_BILINEAR);
    pool = PixelBufferPool::make(width, height, PixelBuffer::Format::BGRA, kIdlePictures);
    scalerFormat = frame->format;
    if (!scaler || !pool) {
        // Keeps that rule when only the pool failed; with the scaler cleared, the next frame
        // builds both again.
        scaler.reset();
        return false;
    }
    return true;
}

} // namespace palomir
