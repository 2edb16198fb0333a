/*
 * Converts host times and source sample counts into track frames. Buffers are measured from a
 * stored origin, which both zero moves shift along with the time zero.
 */
#include "Audio/SoundPlacement.h"

#include <algorithm>
#include <cmath>

namespace palomir {

std::int64_t SoundPlacement::placeOf(std::uint64_t hostTime) const
{
    if (hostTime <= zeroHostTime_)
        return 0;
    // Dividing first keeps the product within 64 bits: at 48000, multiplying nanoseconds would
    // wrap after about four days.
    const std::uint64_t microseconds = (hostTime - zeroHostTime_) / 1000;
    return static_cast<std::int64_t>(microseconds * std::uint64_t(rate_) / 1'000'000);
}

std::int64_t SoundPlacement::placeOf(const PCMBuffer& buffer, const AudioTime& time, std::int64_t end)
{
    const double rate = time.sampleRate > 0 ? time.sampleRate : buffer.sampleRate();
    if (!counting_ || time.sampleTime < nextSampleTime_ || rate != originRate_) {
        counting_ = true;
        originPlace_ = time.hasHostTime() ? std::max(placeOf(time.hostTime), end) : end;
        originSampleTime_ = time.sampleTime;
        originRate_ = rate;
    }
    nextSampleTime_ = time.sampleTime + buffer.frameLength();
    // Measured from the origin, so rounding never accumulates: 441 frames at 44100 become 480 at
    // 48000.
    return originPlace_ + std::llround(double(time.sampleTime - originSampleTime_) * rate_ / rate);
}

std::int64_t SoundPlacement::moveZeroTo(std::uint64_t hostTime)
{
    // Taken before the zero changes; afterwards it would be 0.
    const std::int64_t moved = placeOf(hostTime);
    originPlace_ -= moved;
    zeroHostTime_ = std::max(zeroHostTime_, hostTime);
    return moved;
}

void SoundPlacement::moveZeroBackTo(std::uint64_t hostTime)
{
    if (hostTime >= zeroHostTime_)
        return;
    // Computed here because placeOf gives 0 for times before the zero.
    const std::uint64_t microseconds = (zeroHostTime_ - hostTime) / 1000;
    originPlace_ += static_cast<std::int64_t>(microseconds * std::uint64_t(rate_) / 1'000'000);
    zeroHostTime_ = hostTime;
}

} // namespace palomir
