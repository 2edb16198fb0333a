/*
 * Feeds each AAC frame to a libavcodec decoder and copies the decoded planes into a new PCM
 * buffer. The codec is opened on the first frame that passes the size check; its context, packet
 * and frame are then reused, so calls must not overlap. The constructor's rate and channel count
 * only prime the codec, while each buffer takes its shape from the decoded frame.
 */
#include "Network/AACADTSDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace palomir {

AACADTSDecoder::AACADTSDecoder(double sampleRate, std::int64_t channelCount)
{
    // Rate and channels stand or fall together: 44,100 Hz with 0 channels gives 48 kHz stereo. The
    // upper limit keeps the later cast to int in range.
    const bool usable = std::isfinite(sampleRate) && sampleRate >= 1 && sampleRate <= INT32_MAX && channelCount >= 1
                        && channelCount <= PCMBuffer::kMaxChannels;
    sampleRate_ = usable ? sampleRate : kFallbackSampleRate;
    channels_ = usable ? static_cast<int>(channelCount) : kFallbackChannels;
}

bool AACADTSDecoder::openDecoder()
{
    if (context_)
        return true;
    // A failed setup is remembered, so later frames return at once instead of trying again.
    if (unavailable_)
        return false;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
    CodecContextPtr context = codec ? allocCodecContext(codec) : nullptr;
    packet_ = allocPacket();
    frame_ = allocFrame();
    if (!context || !packet_ || !frame_) {
        unavailable_ = true;
        return false;
    }
    context->sample_rate = static_cast<int>(sampleRate_);
    av_channel_layout_default(&context->ch_layout, channels_);
    if (avcodec_open2(context.get(), codec, nullptr) < 0) {
        unavailable_ = true;
        return false;
    }
    // Stored only after a successful open, so a non-null context_ means a codec ready for use.
    context_ = std::move(context);
    return true;
}

PCMBufferRef AACADTSDecoder::decode(std::span<const std::uint8_t> frame)
{
    if (frame.size() < kMinFrameBytes || frame.size() > INT32_MAX || !openDecoder())
        return nullptr;
    // Allocates the zeroed padding libavcodec requires behind the input, which the caller's span
    // doesn't promise.
    if (av_new_packet(packet_.get(), static_cast<int>(frame.size())) < 0)
        return nullptr;
    std::memcpy(packet_->data, frame.data(), frame.size());
    int result = avcodec_send_packet(context_.get(), packet_.get());
    av_packet_unref(packet_.get());
    if (result < 0)
        return nullptr;
    // One receive follows each send; a negative result, including a request for more input, yields
    // no sound for this call.
    result = avcodec_receive_frame(context_.get(), frame_.get());
    if (result < 0)
        return nullptr;
    PCMBufferRef buffer;
    const AVFrame& decoded = *frame_;
    const int channels = decoded.ch_layout.nb_channels;
    // The copy below reads each plane as floats, so other sample formats are refused here.
    if (decoded.format == AV_SAMPLE_FMT_FLTP && decoded.nb_samples > 0 && decoded.nb_samples <= kMaxOutputFrames
        && decoded.sample_rate > 0 && channels >= 1)
        buffer = PCMBuffer::makeFloat(decoded.sample_rate, channels, static_cast<std::uint32_t>(decoded.nb_samples));
    if (buffer) {
        buffer->setFrameLength(static_cast<std::uint32_t>(decoded.nb_samples));
        for (int c = 0; c < channels; ++c)
            std::copy_n(reinterpret_cast<const float*>(decoded.extended_data[c]), decoded.nb_samples,
                        buffer->floatChannel(c));
    }
    av_frame_unref(frame_.get());
    return buffer;
}

} // namespace palomir
