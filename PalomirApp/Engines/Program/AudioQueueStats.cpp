/*
 * Keeps three running totals behind one mutex. A call to counts() copies all of them in a single
 * hold, so pending() works on values that belong together, and reset() clears them together.
 */
#include "Engines/Program/AudioQueueStats.h"

namespace palomir {

void AudioQueueStats::addProduced()
{
    std::lock_guard guard(lock_);
    ++counts_.produced;
}

void AudioQueueStats::addConsumed()
{
    std::lock_guard guard(lock_);
    ++counts_.consumed;
}

void AudioQueueStats::addDropped()
{
    std::lock_guard guard(lock_);
    ++counts_.dropped;
}

void AudioQueueStats::reset()
{
    std::lock_guard guard(lock_);
    counts_ = {};
}

std::uint64_t AudioQueueStats::dropped() const
{
    std::lock_guard guard(lock_);
    return counts_.dropped;
}

AudioQueueStats::Counts AudioQueueStats::counts() const
{
    std::lock_guard guard(lock_);
    return counts_;
}

} // namespace palomir
