#include "Decoder/VideoSampleDecoder.h"

#include "PixelBuffer/PixelBuffer.h"
#include "PixelBuffer/PixelBufferPool.h"
#include "Writer/FFmpegHandles.h"

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

#include <cstring>

namespace palomir {

struct VideoSampleDecoder::State {
    std::shared_ptr<const VideoFormat> format; // the format the decoder was opened with
    CodecContextPtr codec;
    PacketPtr packet;
    FramePtr frame;
    int threads = 0;
    ScalerPtr scaler;
    int scalerFormat = AV_PIX_FMT_NONE;
    std::shared_ptr<PixelBufferPool> pool;
    FramePtr target; // borrows each pool picture's memory for the converter

    PixelBufferRef picture();
    bool makeScaler();
};

namespace {

bool videoSampleDecoderSameFormat(const VideoFormat& a, const VideoFormat& b)
{
    return a.codec == b.codec && a.extradata == b.extradata;
}

// A same-size converter of `frame` to BGRA whose rows are split over `threads` (0: one per core).
ScalerPtr videoSampleDecoderScaler(const AVFrame& frame, int threads)
{
    ScalerPtr scaler(sws_alloc_context());
    SwsContext* c = scaler.get();
    if (!c || av_opt_set_int(c, "srcw", frame.width, 0) < 0 || av_opt_set_int(c, "srch", frame.height, 0) < 0
        || av_opt_set_int(c, "src_format", frame.format, 0) < 0 || av_opt_set_int(c, "dstw", frame.width, 0) < 0
        || av_opt_set_int(c, "dsth", frame.height, 0) < 0 || av_opt_set_int(c, "dst_format", AV_PIX_FMT_BGRA, 0) < 0
        || av_opt_set_int(c, "sws_flags", SWS_BILINEAR, 0) < 0 || av_opt_set_int(c, "threads", threads, 0) < 0
        || sws_init_context(c, nullptr, nullptr) < 0)
        return nullptr;
    return scaler;
}

// The converter writes into memory it does not own: the pool's picture outlives the frame.
void videoSampleDecoderBorrowed(void*, std::uint8_t*) {}

} // namespace

VideoSampleDecoder::VideoSampleDecoder(int threads) : threads_(threads) {}

VideoSampleDecoder::~VideoSampleDecoder() = default;

PixelBufferRef VideoSampleDecoder::decode(const EncodedVideoSample& sample)
{
    lastFailed_ = false;
    return decodeUnit(sample);
}

PixelBufferRef VideoSampleDecoder::decodeUnit(const EncodedVideoSample& sample)
{
    if (!sample.format || sample.data.empty() || !prepare(sample.format)) {
        lastFailed_ = true;
        return nullptr;
    }
    State& s = *state_;
    av_packet_unref(s.packet.get());
    if (av_new_packet(s.packet.get(), static_cast<int>(sample.data.size())) < 0) {
        lastFailed_ = true;
        return nullptr;
    }
    std::memcpy(s.packet->data, sample.data.data(), sample.data.size());
    s.packet->pts = sample.presentationTime;
    if (sample.isKeyframe)
        s.packet->flags |= AV_PKT_FLAG_KEY;
    if (avcodec_send_packet(s.codec.get(), s.packet.get()) < 0) {
        lastFailed_ = true;
        return nullptr;
    }
    // A unit normally completes one picture; should a stream hand out more, the newest is kept.
    PixelBufferRef newest;
    int received = 0;
    while ((received = avcodec_receive_frame(s.codec.get(), s.frame.get())) == 0) {
        PixelBufferRef picture = s.picture();
        lastFailed_ = !picture;
        if (picture)
            newest = std::move(picture);
        av_frame_unref(s.frame.get());
    }
    if (received != AVERROR(EAGAIN) && received != AVERROR_EOF)
        lastFailed_ = true;
    return newest;
}

bool VideoSampleDecoder::prepare(const std::shared_ptr<const VideoFormat>& format)
{
    if (state_ && (state_->format == format || videoSampleDecoderSameFormat(*state_->format, *format)))
        return true;
    state_.reset();
    const AVCodec* codec =
        avcodec_find_decoder(format->codec == VideoFormat::Codec::hevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
    auto state = std::make_unique<State>();
    state->threads = threads_;
    state->target = allocFrame();
    state->codec = allocCodecContext(codec);
    state->packet = allocPacket();
    state->frame = allocFrame();
    if (!codec || !state->codec || !state->packet || !state->frame || !state->target || format->extradata.empty())
        return false;
    AVCodecContext& context = *state->codec;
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
    // The frame API is the one that runs the converter's threads.
    AVFrame& out = *target;
    out.width = frame->width;
    out.height = frame->height;
    out.format = AV_PIX_FMT_BGRA;
    out.data[0] = buffer->data();
    out.linesize[0] = static_cast<int>(buffer->bytesPerRow());
    out.buf[0] = av_buffer_create(buffer->data(), buffer->bytesPerRow() * buffer->height(), videoSampleDecoderBorrowed,
                                  nullptr, 0);
    const int result = out.buf[0] ? sws_scale_frame(scaler.get(), &out, frame.get()) : AVERROR(ENOMEM);
    av_frame_unref(&out);
    return result < 0 ? nullptr : buffer;
}

bool VideoSampleDecoder::State::makeScaler()
{
    const auto width = static_cast<std::uint32_t>(frame->width);
    const auto height = static_cast<std::uint32_t>(frame->height);
    if (scaler && pool->width() == width && pool->height() == height && scalerFormat == frame->format)
        return true;
    scaler = videoSampleDecoderScaler(*frame, threads);
    pool = PixelBufferPool::make(width, height, PixelBuffer::Format::BGRA, kIdlePictures);
    scalerFormat = frame->format;
    if (!scaler || !pool) {
        scaler.reset();
        return false;
    }
    return true;
}

} // namespace palomir
