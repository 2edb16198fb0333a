#include "Live/LiveAudioMixer.h"

#include "Audio/AudioResampler.h"

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <array>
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
    placement_ = SoundPlacement(hostTime, kSampleRate);
    alignedToVideo_ = false;
    nextSample_ = 0;
    av_audio_fifo_reset(fifo_.get());
}

void LiveAudioMixer::alignToVideo(std::uint64_t hostTime)
{
    std::lock_guard guard(lock_);
    if (!running_)
        return;
    if (alignedToVideo_) {
        moveVideoZeroBackTo(hostTime);
        return;
    }
    alignedToVideo_ = true;
    videoZero_ = hostTime;
    // Sound that came first was counted from the start and held: the stream's time line begins
    // at the pictures' zero, so what lies before it goes and the count moves there.
    const std::int64_t zero = placement_.moveZeroTo(hostTime);
    const std::int64_t drop =
        std::min<std::int64_t>(std::max<std::int64_t>(zero - nextSample_, 0), av_audio_fifo_size(fifo_.get()));
    av_audio_fifo_drain(fifo_.get(), static_cast<int>(drop));
    nextSample_ = std::max<std::int64_t>(nextSample_ + drop - zero, 0);
    cutBlocks();
}

// A picture is never handed before its time, but one may be handed long after it (the first of a
// frame loop whose first picture took a second to make): a later picture handed sooner after its
// time shows the pictures' zero lay earlier. The sound still to come moves on by as much, so it
// lands beside its pictures; what went out stays.
void LiveAudioMixer::moveVideoZeroBackTo(std::uint64_t hostTime)
{
    if (hostTime >= videoZero_)
        return;
    videoZero_ = hostTime;
    placement_.moveZeroBackTo(hostTime);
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
    placeAt(placement_.placeOf(buffer, time, end()));
    void* planes[] = {out[0], out[1]};
    av_audio_fifo_write(fifo_.get(), planes, frames);
    cutBlocks();
}

void LiveAudioMixer::fillSilenceBeside(std::uint64_t pictureTime)
{
    std::lock_guard guard(lock_);
    const std::uint64_t until = videoZero_ + pictureTime;
    if (!running_ || !fifo_ || !alignedToVideo_ || until <= placement_.zeroHostTime() + kSilenceHoldback)
        return;
    placeAt(placement_.placeOf(until - kSilenceHoldback));
}

std::int64_t LiveAudioMixer::end() const
{
    return nextSample_ + av_audio_fifo_size(fifo_.get());
}

void LiveAudioMixer::placeAt(std::int64_t place)
{
    const std::int64_t gap = SoundPlacement::silenceBefore(place, end());
    if (gap <= kMaxSilenceFrames) {
        writeSilence(gap);
        return;
    }
    // A gap too long to send as silence at once (no pictures went out to fill it as it passed) is
    // skipped: the waiting sound is made a whole block and the next block starts at the place.
    if (const int waiting = av_audio_fifo_size(fifo_.get()); waiting > 0)
        writeSilence(kBlockFrames - waiting);
    nextSample_ = place;
}

void LiveAudioMixer::writeSilence(std::int64_t frames)
{
    static std::array<float, kBlockFrames> zeros {}; // read, never written
    void* planes[] = {zeros.data(), zeros.data()};
    while (frames > 0) {
        const int span = static_cast<int>(std::min<std::int64_t>(frames, kBlockFrames));
        if (av_audio_fifo_write(fifo_.get(), planes, span) < span)
            return;
        frames -= span;
        cutBlocks();
    }
}

void LiveAudioMixer::cutBlocks()
{
    if (!alignedToVideo_) {
        // No time line yet: the newest sound waits for the pictures' zero.
        if (const int excess = av_audio_fifo_size(fifo_.get()) - kMaxHeldFrames; excess > 0) {
            av_audio_fifo_drain(fifo_.get(), excess);
            nextSample_ += excess;
        }
        return;
    }
    while (av_audio_fifo_size(fifo_.get()) >= kBlockFrames) {
        auto block = takeBlock(kBlockFrames);
        if (!block)
            return;
        const AudioTime time {0, nextSample_, kSampleRate};
        nextSample_ += kBlockFrames;
        for (const auto& output : outputs_)
            output(block, time);
    }
}

std::optional<LiveAudioMixer::Block> LiveAudioMixer::takePartialBlock()
{
    std::lock_guard guard(lock_);
    const int frames = fifo_ ? av_audio_fifo_size(fifo_.get()) : 0;
    if (frames == 0)
        return std::nullopt;
    auto block = takeBlock(frames);
    if (!block)
        return std::nullopt;
    const AudioTime time {0, nextSample_, kSampleRate};
    nextSample_ += frames;
    return Block {std::move(block), time};
}

PCMBufferRef LiveAudioMixer::takeBlock(int frames)
{
    auto block = PCMBuffer::makeFloat(kSampleRate, 2, static_cast<std::uint32_t>(frames));
    if (!block)
        return nullptr;
    void* planes[] = {block->plane(0), block->plane(1)};
    av_audio_fifo_read(fifo_.get(), planes, frames);
    block->setFrameLength(static_cast<std::uint32_t>(frames));
    if (muted_) {
        for (int channel = 0; channel < 2; ++channel)
            std::fill_n(block->floatChannel(channel), frames, 0.0f);
    }
    return block;
}

} // namespace palomir
