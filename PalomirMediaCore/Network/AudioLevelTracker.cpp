/*
 * Keeps a running peak per audio channel, merged from each buffer and zeroed by each read. The
 * mutex guards only the stored peaks.
 */
#include "Network/AudioLevelTracker.h"

#include <algorithm>
#include <cmath>

namespace palomir {

void AudioLevelTracker::accumulate(const PCMBuffer& buffer)
{
    const int channels = buffer.channelCount();
    const std::uint32_t frames = buffer.frameLength();
    if (!buffer.hasFloatChannels() || channels < 1 || frames == 0)
        return;
    // Measured into a local vector without the lock, so a reader waits only for the short merge.
    std::vector<float> measured(static_cast<std::size_t>(channels), 0.0f);
    for (int c = 0; c < channels; ++c) {
        const float* samples = buffer.floatChannel(c);
        for (std::uint32_t i = 0; i < frames; ++i)
            measured[c] = std::max(measured[c], std::fabs(samples[i]));
    }
    std::lock_guard lock(mutex_);
    if (peaks_.size() != measured.size())
        peaks_.assign(measured.size(), 0.0f);
    // A stored 0.5 survives a quieter buffer's 0.3 until the next read.
    for (std::size_t c = 0; c < measured.size(); ++c)
        peaks_[c] = std::max(peaks_[c], measured[c]);
}

std::vector<float> AudioLevelTracker::read()
{
    std::lock_guard lock(mutex_);
    std::vector<float> result = peaks_;
    std::fill(peaks_.begin(), peaks_.end(), 0.0f);
    return result;
}

} // namespace palomir
