/*
 * Encodes pictures through an FFmpeg encoder and hands the compressed packets to a caller's sink.
 * Opening sets up the codec context, one packet reused for all output and a pool of picture
 * buffers, or gives null when a part fails. Each picture is then brought to the encoder's size and
 * pixel format, by direct unpacking or a cached scaler, and sent. Whatever packets are ready are
 * drained at once, so a packet may belong to an earlier picture than the one just sent; a final
 * flush brings out the rest.
 */
#include "Writer/VideoEncoder.h"

#include "PixelBuffer/PixelBuffer.h"
#include "Writer/UYVYUnpack.h"

#include <algorithm>
#include <climits>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

namespace palomir {

namespace {

// Above standard definition the signal is Rec. 709; at or below it, Rec. 601.
constexpr std::uint32_t kStandardDefinitionLines = 576;
constexpr int kFrameAlignment = 64;

// The encoder's height decides, not that of each picture: 576 lines get the 601 tags, 720 lines
// the 709 ones.
void describeColour(AVCodecContext* context, std::uint32_t height)
{
    bool hd = height > kStandardDefinitionLines;
    context->color_range = AVCOL_RANGE_MPEG;
    context->color_primaries = hd ? AVCOL_PRI_BT709 : AVCOL_PRI_SMPTE170M;
    context->color_trc = hd ? AVCOL_TRC_BT709 : AVCOL_TRC_SMPTE170M;
    context->colorspace = hd ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
}

// The frame rate, 30000 / 1001 = 29.97 for instance, feeds both the average bit rate and the key
// frame interval. `open` has already refused a zero duration or time scale, so the division has a
// real divisor.
void applyRateControl(AVCodecContext* context, const WriterCodec& codec, const WriterFormat& format,
                      std::uint32_t bitRate)
{
    double fps = double(format.timeScale) / double(format.frameDuration);
    context->bit_rate = WriterCodec::averageBitRate(bitRate, format.width, format.height, fps);
    context->gop_size = WriterCodec::keyFrameInterval(fps);
    context->max_b_frames = 0; // no frame reordering
    if (codec.code == PALOMIR_CODEC_H264) {
        av_opt_set(context->priv_data, "preset", VideoEncoder::kH264Preset, 0);
        // x264's one-pass average corrects its excess in full only once it reaches twice the rate
        // times the root of the seconds encoded, so a take of a few seconds of detailed pictures
        // comes out near twice the rate. A buffer of one second at the rate holds every second to it.
        context->rc_max_rate = context->bit_rate;
        // The buffer size is an int while the bit rate has 64 bits, so a larger rate is capped
        // instead of wrapping.
        context->rc_buffer_size = static_cast<int>(std::min<std::int64_t>(context->bit_rate, INT_MAX));
    } else {
        av_opt_set(context->priv_data, "preset", VideoEncoder::kHEVCPreset, 0);
        av_opt_set(context->priv_data, "x265-params", "log-level=error", 0);
    }
}

} // namespace

std::unique_ptr<VideoEncoder> VideoEncoder::open(const WriterCodec& codec, const WriterFormat& format,
                                                 std::uint32_t bitRate)
{
    const AVCodec* encoder = avcodec_find_encoder_by_name(codec.encoder);
    // FFmpeg keeps picture sizes as int, so larger ones are refused before the casts below.
    if (!encoder || format.width > INT32_MAX || format.height > INT32_MAX)
        return nullptr;
    std::unique_ptr<VideoEncoder> self(new VideoEncoder);
    self->context_ = allocCodecContext(encoder);
    self->packet_ = allocPacket();
    AVCodecContext* context = self->context_.get();
    if (!context || !self->packet_)
        return nullptr;

    int num = 0, den = 0;
    // One frame's duration in seconds, in lowest terms: 1000 over 30000 becomes 1/30, while 1001
    // over 30000 stays as it is.
    av_reduce(&num, &den, format.frameDuration, format.timeScale, INT32_MAX);
    if (num <= 0 || den <= 0 || format.stampTimeScale < 0 || format.stampTimeScale > INT32_MAX)
        return nullptr;
    context->width = static_cast<int>(format.width);
    context->height = static_cast<int>(format.height);
    context->pix_fmt = codec.pixelFormat;
    // This sets the unit of the stamps given to `encode`: with a stamp time scale of 90,000 they
    // count 1/90,000 s, with 0 they count whole frames. The nominal frame rate below is the same
    // in both cases.
    context->time_base = format.stampTimeScale > 0 ? AVRational{1, static_cast<int>(format.stampTimeScale)}
                                                   : AVRational{num, den};
    context->framerate = AVRational{den, num};
    context->sample_aspect_ratio = AVRational{1, 1};
    context->thread_count = static_cast<int>(format.encoderThreads); // 0: one per core
    context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER; // QuickTime keeps parameter sets in the sample description
    if (codec.profile >= 0)
        context->profile = codec.profile;
    describeColour(context, format.height);
    self->interlaced_ = format.interlaced;
    context->field_order = format.interlaced ? AV_FIELD_TT : AV_FIELD_PROGRESSIVE;
    if (format.interlaced)
        context->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
    if (codec.usesBitRate)
        applyRateControl(context, codec, format, bitRate);
    // The settings above must be in place by now, because the encoder reads them as it opens.
    if (avcodec_open2(context, encoder, nullptr) < 0)
        return nullptr;

    // Must use the same alignment as the plane layout in `encode`, or the planes would not fit the
    // buffer. Rows are padded to 64 bytes: 720 luma samples at 10 bits take 1440 bytes, padded to
    // 1472.
    self->pictureBytes_ = av_image_get_buffer_size(codec.pixelFormat, context->width, context->height,
                                                   kFrameAlignment);
    if (self->pictureBytes_ <= 0)
        return nullptr;
    self->pictures_ = makeBufferPool(static_cast<std::size_t>(self->pictureBytes_));
    if (!self->pictures_)
        return nullptr;
    return self;
}

// Keeps one scaler for as long as pictures arrive in the same size and format, and makes a new one
// when either changes. After a failure the scaler is null, so the next picture tries again even
// with the same size.
bool VideoEncoder::prepareScaler(const PixelBuffer& picture)
{
    const AVPixelFormat source =
        picture.format() == PixelBuffer::Format::BGRA ? AV_PIX_FMT_BGRA : AV_PIX_FMT_UYVY422;
    if (scaler_ && picture.width() == scalerWidth_ && picture.height() == scalerHeight_ && source == scalerSource_)
        return true;
    // A picture of another size is scaled to the encoder's: an encoder opened for one size cannot
    // take another.
    scaler_ = makeScaler(static_cast<int>(picture.width()), static_cast<int>(picture.height()), source,
                         context_->width, context_->height, context_->pix_fmt, SWS_BILINEAR);
    scalerWidth_ = picture.width();
    scalerHeight_ = picture.height();
    scalerSource_ = source;
    return scaler_ != nullptr;
}

// The direct way neither scales nor takes an odd width, so both must already fit. `encode` and
// `convert` ask this same question: the scaler is prepared exactly when `convert` will use it, and
// the two must not come to differ.
bool VideoEncoder::unpacksDirectly(const PixelBuffer& picture) const
{
    return picture.format() == PixelBuffer::Format::UYVY && context_->pix_fmt == AV_PIX_FMT_YUV422P10
        && int(picture.width()) == context_->width && int(picture.height()) == context_->height
        && picture.width() % 2 == 0;
}

void VideoEncoder::convert(const PixelBuffer& picture, AVFrame& converted)
{
    if (unpacksDirectly(picture)) {
        UYVYUnpack::toPlanar10(picture.data(), picture.bytesPerRow(), picture.width(), picture.height(),
                               {reinterpret_cast<std::uint16_t*>(converted.data[0]), std::size_t(converted.linesize[0]),
                                reinterpret_cast<std::uint16_t*>(converted.data[1]), std::size_t(converted.linesize[1]),
                                reinterpret_cast<std::uint16_t*>(converted.data[2]), std::size_t(converted.linesize[2])});
        return;
    }
    // Both source formats are packed into a single plane, so only the first pointer and stride are
    // set.
    const std::uint8_t* source[4] = {picture.data(), nullptr, nullptr, nullptr};
    const int sourceStride[4] = {static_cast<int>(picture.bytesPerRow()), 0, 0, 0};
    sws_scale(scaler_.get(), source, sourceStride, 0, static_cast<int>(picture.height()), converted.data,
              converted.linesize);
}

// Returns 0 or a negative FFmpeg error, which may be the sink's own. `frame` is the picture's
// stamp in units of the context's time base.
int VideoEncoder::encode(const PixelBuffer& picture, std::int64_t frame, const PacketSink& sink)
{
    if (!unpacksDirectly(picture) && !prepareScaler(picture))
        return AVERROR(EINVAL);
    // A frame of its own each time, from the pool: with frame threading the encoder may still hold
    // earlier ones, and reused memory spares a page fault per byte of every picture.
    FramePtr converted = allocFrame();
    if (!converted)
        return AVERROR(ENOMEM);
    converted->format = context_->pix_fmt;
    converted->width = context_->width;
    converted->height = context_->height;
    // The frame owns this buffer by reference. The encoder takes its own reference when it needs
    // the picture longer, and the memory returns to the pool once the last one is gone.
    converted->buf[0] = av_buffer_pool_get(pictures_.get());
    if (!converted->buf[0])
        return AVERROR(ENOMEM);
    // Only points the planes and line sizes into the pooled buffer; it allocates and copies
    // nothing.
    int result = av_image_fill_arrays(converted->data, converted->linesize, converted->buf[0]->data,
                                      context_->pix_fmt, context_->width, context_->height, kFrameAlignment);
    if (result < 0)
        return result;
    convert(picture, *converted);
    converted->pts = frame;
    converted->interlaced_frame = interlaced_;
    converted->top_field_first = interlaced_;
    result = avcodec_send_frame(context_.get(), converted.get());
    return result < 0 ? result : drain(sink);
}

// A null frame tells the encoder that the input has ended, so it gives out the pictures it still
// holds. It accepts no further picture after this, so this call comes last.
int VideoEncoder::flush(const PacketSink& sink)
{
    int result = avcodec_send_frame(context_.get(), nullptr);
    return result < 0 ? result : drain(sink);
}

int VideoEncoder::drain(const PacketSink& sink)
{
    for (;;) {
        int result = avcodec_receive_packet(context_.get(), packet_.get());
        // Both are the normal end of a drain: the encoder wants another picture first, or after a
        // flush has nothing left.
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            return 0;
        if (result < 0)
            return result;
        if (packet_->duration == 0)
            packet_->duration = 1; // one frame; the muxer needs it to close a fragment exactly
        result = sink(packet_.get());
        // The packet is emptied even when the sink failed, since the next round reuses it. A sink
        // that needs the data after its call must take its own reference.
        av_packet_unref(packet_.get());
        if (result < 0)
            return result;
    }
}

} // namespace palomir
