/*
 * Carries a clip's sound from its writer to the programme mix and measures both its level and its
 * progress. write() meters a buffer and queues it; mix() drains the queue into the output and
 * moves played_ on by the frames drained. Playback must be opened with setOpen() before mix()
 * takes anything. One mutex covers the queue, clock, meter and counters.
 */
#include "Engines/Program/ClipAudioRing.h"

#include "Engines/Program/SoftClip.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace palomir {

ClipAudioRing::ClipAudioRing() : buffers_(kCapacity) {}

void ClipAudioRing::write(ConstPCMBufferRef buffer)
{
    if (!buffer)
        return;
    std::lock_guard guard(lock_);
    sampleRate_ = buffer->sampleRate();
    updateMeter(*buffer);
    if (!buffers_.append(std::move(buffer)))
        ++counters_.drops;
}

// Expects the caller to hold lock_. Peaks only rise here and are capped at 1: a stored 0.3 and a
// new peak of 1.4 leave 1. A change in the metered channel count, such as mono to stereo, restarts
// them from 0.
void ClipAudioRing::updateMeter(const PCMBuffer& buffer)
{
    if (!buffer.hasFloatChannels())
        return;
    const int channels = buffer.channelCount();
    const std::size_t wanted = static_cast<std::size_t>(std::min(channels, 2));
    if (meterPeak_.size() != wanted)
        meterPeak_.assign(wanted, 0.0f);
    for (std::size_t c = 0; c < wanted; ++c) {
        const float* samples = buffer.floatChannel(static_cast<int>(c));
        float peak = 0;
        for (std::uint32_t i = 0; i < buffer.frameLength(); ++i)
            peak = std::max(peak, std::fabs(samples[i]));
        meterPeak_[c] = std::max(meterPeak_[c], std::min(peak, 1.0f));
    }
}

void ClipAudioRing::mix(PCMBuffer& out, float gain)
{
    // Written as a negated comparison so that a NaN gain is turned away too.
    if (!(gain > kAudibleGain) || !out.hasFloatChannels())
        return;
    const int outChannels = out.channelCount();
    std::lock_guard guard(lock_);
    // A closed ring keeps its queue and clock where they are, and doesn't count as starved.
    if (!isOpen_)
        return;
    if (!buffers_.hasSound()) {
        ++counters_.starves;
        return;
    }
    auto add = [&](const float* const* source, int sourceChannels, std::uint32_t at, std::uint32_t frames) {
        // A mono clip feeds both programme channels; source channels beyond the programme's go unused.
        const int fill = std::min(sourceChannels == 1 ? 2 : sourceChannels, outChannels);
        for (int c = 0; c < fill; ++c) {
            const float* from = source[sourceChannels == 1 ? 0 : c];
            float* to = out.floatChannel(c) + at;
            for (std::uint32_t k = 0; k < frames; ++k)
                to[k] = softClip(to[k] + gain * from[k]);
        }
    };
    played_ += static_cast<std::int64_t>(buffers_.drain(out.frameLength(), sampleRate_, out.sampleRate(), add));
}

std::vector<float> ClipAudioRing::readMeter()
{
    std::lock_guard guard(lock_);
    // Copied before the fall: a stored 0.5 is returned as 0.5 and leaves 0.2 for the next read.
    std::vector<float> peaks = meterPeak_;
    for (float& peak : meterPeak_)
        peak *= kMeterFall;
    return peaks;
}

void ClipAudioRing::reset()
{
    std::lock_guard guard(lock_);
    buffers_.clear();
    played_ = 0;
}

void ClipAudioRing::setOpen(bool open)
{
    std::lock_guard guard(lock_);
    isOpen_ = open;
}

bool ClipAudioRing::isOpen() const
{
    std::lock_guard guard(lock_);
    return isOpen_;
}

std::int64_t ClipAudioRing::played() const
{
    std::lock_guard guard(lock_);
    return played_;
}

ClipAudioRing::Clock ClipAudioRing::clock() const
{
    std::lock_guard guard(lock_);
    return {isOpen_, played_, sampleRate_};
}

double ClipAudioRing::sampleRate() const
{
    std::lock_guard guard(lock_);
    return sampleRate_;
}

std::size_t ClipAudioRing::queuedBuffers() const
{
    std::lock_guard guard(lock_);
    return buffers_.size();
}

ClipAudioRing::Counters ClipAudioRing::counters() const
{
    std::lock_guard guard(lock_);
    return counters_;
}

ClipAudioRing::Counters ClipAudioRing::takeCounters()
{
    std::lock_guard guard(lock_);
    // Read and cleared in one hold, so no drop or starve counted in between is lost.
    return std::exchange(counters_, Counters {});
}

} // namespace palomir
