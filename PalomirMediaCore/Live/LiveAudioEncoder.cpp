/*
 * Encodes stereo sound to AAC once and hands each packet to every joined session. Blocks enter
 * through submit, or through leave for the last short one, pass through encode into the codec, and
 * deliver sends on what comes out. One lock covers all of it, and the private methods expect it to
 * be held. Nothing is encoded before open has succeeded and a session has joined. After leave has
 * drained the codec, the next submit opens another.
 */
#include "Live/LiveAudioEncoder.h"

#include "Live/LiveSession.h"
#include "Writer/FFmpegHandles.h"

#include <algorithm>
#include <cstring>

namespace palomir {

struct LiveAudioEncoder::Codec {
    CodecContextPtr context;
    FramePtr frame;
    PacketPtr packet;
};

LiveAudioEncoder::LiveAudioEncoder() = default;

LiveAudioEncoder::~LiveAudioEncoder() = default;

std::optional<std::string> LiveAudioEncoder::open(int bitRate)
{
    std::lock_guard guard(lock_);
    // The first result is kept, a failure included: the same bit rate gets the same answer again
    // without another try.
    if (bitRate_)
        return *bitRate_ == bitRate ? openError_ : std::optional<std::string>("The AAC encoder is already open.");
    bitRate_ = bitRate;
    openError_ = openCodec();
    return openError_;
}

std::optional<std::string> LiveAudioEncoder::openCodec()
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    CodecContextPtr context = codec ? allocCodecContext(codec) : CodecContextPtr {};
    if (!context)
        return "The AAC encoder is not available.";
    context->sample_fmt = AV_SAMPLE_FMT_FLTP;
    context->sample_rate = kSampleRate;
    av_channel_layout_default(&context->ch_layout, 2);
    context->bit_rate = *bitRate_;
    context->time_base = {1, kSampleRate};
    context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(context.get(), codec, nullptr) < 0)
        return "The AAC encoder refused the settings.";
    auto opened = std::make_unique<Codec>(Codec {std::move(context), allocFrame(), allocPacket()});
    if (!opened->frame || !opened->packet)
        return "Out of memory for the AAC encoder.";
    // Replaced only once everything has worked. After a failed reopening drained_ stays set, so
    // the next block tries again.
    codec_ = std::move(opened);
    drained_ = false;
    return std::nullopt;
}

bool LiveAudioEncoder::isOpen() const
{
    std::lock_guard guard(lock_);
    return codec_ != nullptr;
}

bool LiveAudioEncoder::copyParameters(AVCodecParameters* into) const
{
    std::lock_guard guard(lock_);
    return codec_ && avcodec_parameters_from_context(into, codec_->context.get()) >= 0;
}

void LiveAudioEncoder::join(LiveSession& session)
{
    std::lock_guard guard(lock_);
    sessions_.push_back(&session);
}

void LiveAudioEncoder::submit(const PCMBuffer& block, AudioTime time)
{
    std::lock_guard guard(lock_);
    // Time stamps must rise: once the block at 1024 is encoded, a second one at 1024 is skipped
    // and 2048 is taken.
    if (!codec_ || sessions_.empty() || (lastEncoded_ && time.sampleTime <= *lastEncoded_))
        return;
    if (drained_ && openCodec())
        return;
    encode(block, time);
}

void LiveAudioEncoder::leave(const LiveSession& session, const PCMBuffer* last, AudioTime lastTime)
{
    std::lock_guard guard(lock_);
    if (codec_ && !drained_) {
        if (last && last->frameLength() > 0 && !(lastEncoded_ && lastTime.sampleTime <= *lastEncoded_))
            encode(*last, lastTime);
        // A null frame tells the codec to give out what it holds. This comes before the erase
        // below, so the leaving session still gets those packets.
        if (avcodec_send_frame(codec_->context.get(), nullptr) == 0)
            deliver();
        drained_ = true;
    }
    std::erase(sessions_, &session);
}

void LiveAudioEncoder::forget(const LiveSession& session)
{
    std::lock_guard guard(lock_);
    std::erase(sessions_, &session);
}

std::uint64_t LiveAudioEncoder::encodedBlocks() const
{
    std::lock_guard guard(lock_);
    return encodedBlocks_;
}

void LiveAudioEncoder::encode(const PCMBuffer& block, AudioTime time)
{
    if (!block.hasFloatChannels() || block.channelCount() != 2)
        return;
    AVFrame* frame = codec_->frame.get();
    frame->format = AV_SAMPLE_FMT_FLTP;
    frame->sample_rate = kSampleRate;
    av_channel_layout_default(&frame->ch_layout, 2);
    frame->nb_samples = static_cast<int>(block.frameLength());
    // The buffer is sized from the format, layout and sample count, so those are set first.
    if (av_frame_get_buffer(frame, 0) < 0)
        return;
    for (int channel = 0; channel < 2; ++channel)
        std::memcpy(frame->data[channel], block.floatChannel(channel), block.frameLength() * sizeof(float));
    frame->pts = time.sampleTime;
    const int sent = avcodec_send_frame(codec_->context.get(), frame);
    av_frame_unref(frame);
    if (sent != 0)
        return;
    lastEncoded_ = time.sampleTime;
    ++encodedBlocks_;
    deliver();
}

void LiveAudioEncoder::deliver()
{
    AVPacket* packet = codec_->packet.get();
    while (avcodec_receive_packet(codec_->context.get(), packet) == 0) {
        // With deliveredEnd_ at 48000, a fresh codec's packet at 46976 is dropped and the one at
        // 48000 goes out.
        if (deliveredEnd_ && packet->pts < *deliveredEnd_) {
            av_packet_unref(packet);
            continue;
        }
        // Taken before the rescale, while the packet still counts samples: afterwards 48000 reads
        // 1000, in milliseconds.
        deliveredEnd_ = packet->pts + packet->duration;
        av_packet_rescale_ts(packet, codec_->context->time_base, {1, 1000});
        for (LiveSession* session : sessions_)
            session->sendAudio(*packet);
        av_packet_unref(packet);
    }
}

} // namespace palomir
