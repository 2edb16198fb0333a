#include "Live/LiveAudioMixer.h"

#include "Audio/AudioResampler.h"

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>

namespace palomir {

void LiveAudioMixer::SwrFree::operator()(SwrContext* p) const
{
    swr_free(&p);
}

void LiveAudioMixer::FifoFree::operator()(AVAudioFifo* p) const
{
    av_audio_fifo_free(p);
}

LiveAudioMixer::LiveAudioMixer() : fifo_(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, 2, kSampleRate)) {}

LiveAudioMixer::~LiveAudioMixer() = default;

void LiveAudioMixer::setMuted(bool muted)
{
    std::lock_guard guard(lock_);
    muted_ = muted;
}

void LiveAudioMixer::addOutput(Output output)
{
    std::lock_guard guard(lock_);
    outputs_.push_back(std::move(output));
}

void LiveAudioMixer::start(std::uint64_t hostTime)
{
    std::lock_guard guard(lock_);
    running_ = true;
    startHostTime_ = hostTime;
    alignedToVideo_ = false;
    nextSample_.reset();
}

void LiveAudioMixer::alignToVideo(std::uint64_t hostTime)
{
    std::lock_guard guard(lock_);
    if (!running_ || alignedToVideo_)
        return;
    alignedToVideo_ = true;
    if (!nextSample_)
        startHostTime_ = hostTime;
}

void LiveAudioMixer::stop()
{
    std::lock_guard guard(lock_);
    running_ = false;
    outputs_.clear();
}

bool LiveAudioMixer::configure(const PCMBuffer& buffer)
{
    if (resampler_ && inputRate_ == buffer.sampleRate() && inputChannels_ == buffer.channelCount()
        && inputFormat_ == buffer.format() && inputInterleaved_ == buffer.isInterleaved())
        return true;
    AVChannelLayout in {};
    AVChannelLayout out {};
    av_channel_layout_default(&in, buffer.channelCount());
    av_channel_layout_default(&out, 2);
    SwrContext* context = nullptr;
    const int made = swr_alloc_set_opts2(&context, &out, AV_SAMPLE_FMT_FLTP, kSampleRate, &in,
                                         static_cast<AVSampleFormat>(AudioResampler::ffmpegSampleFormat(buffer.format(), buffer.isInterleaved())),
                                         static_cast<int>(std::lround(buffer.sampleRate())), 0, nullptr);
    resampler_.reset(context);
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&out);
    if (made < 0 || swr_init(resampler_.get()) < 0) {
        resampler_.reset();
        return false;
    }
    inputRate_ = buffer.sampleRate();
    inputChannels_ = buffer.channelCount();
    inputFormat_ = buffer.format();
    inputInterleaved_ = buffer.isInterleaved();
    return true;
}

void LiveAudioMixer::append(const PCMBuffer& buffer, AudioTime time)
{
    std::lock_guard guard(lock_);
    if (!running_ || !fifo_ || buffer.frameLength() == 0 || !configure(buffer))
        return;
    if (!nextSample_) {
        const std::int64_t since = time.hasHostTime() && time.hostTime > startHostTime_
                                       ? static_cast<std::int64_t>(time.hostTime - startHostTime_)
                                       : 0;
        nextSample_ = since * kSampleRate / 1'000'000'000;
    }
    const int room = swr_get_out_samples(resampler_.get(), static_cast<int>(buffer.frameLength()));
    auto converted = PCMBuffer::makeFloat(kSampleRate, 2, static_cast<std::uint32_t>(std::max(room, 1)));
    if (!converted)
        return;
    const std::uint8_t* in[PCMBuffer::kMaxChannels] {};
    for (int plane = 0; plane < buffer.planeCount(); ++plane)
        in[plane] = buffer.plane(plane);
    std::uint8_t* out[] = {converted->plane(0), converted->plane(1)};
    const int frames = swr_convert(resampler_.get(), out, room, in, static_cast<int>(buffer.frameLength()));
    if (frames <= 0)
        return;
    void* planes[] = {out[0], out[1]};
    av_audio_fifo_write(fifo_.get(), planes, frames);
    cutBlocks();
}

void LiveAudioMixer::cutBlocks()
{
    while (av_audio_fifo_size(fifo_.get()) >= kBlockFrames) {
        auto block = takeBlock(kBlockFrames, false);
        if (!block)
            return;
        const AudioTime time {0, *nextSample_, kSampleRate};
        *nextSample_ += kBlockFrames;
        for (const auto& output : outputs_)
            output(block, time);
    }
}

std::optional<LiveAudioMixer::Block> LiveAudioMixer::partialBlock()
{
    std::lock_guard guard(lock_);
    const int frames = fifo_ ? av_audio_fifo_size(fifo_.get()) : 0;
    if (frames == 0 || !nextSample_)
        return std::nullopt;
    auto block = takeBlock(frames, true);
    if (!block)
        return std::nullopt;
    return Block {std::move(block), AudioTime {0, *nextSample_, kSampleRate}};
}

PCMBufferRef LiveAudioMixer::takeBlock(int frames, bool peek)
{
    auto block = PCMBuffer::makeFloat(kSampleRate, 2, static_cast<std::uint32_t>(frames));
    if (!block)
        return nullptr;
    void* planes[] = {block->plane(0), block->plane(1)};
    if (peek)
        av_audio_fifo_peek(fifo_.get(), planes, frames);
    else
        av_audio_fifo_read(fifo_.get(), planes, frames);
    block->setFrameLength(static_cast<std::uint32_t>(frames));
    if (muted_) {
        for (int channel = 0; channel < 2; ++channel)
            std::fill_n(block->floatChannel(channel), frames, 0.0f);
    }
    return block;
}

} // namespace palomir
