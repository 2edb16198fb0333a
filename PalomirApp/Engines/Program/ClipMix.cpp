/*
 * Mixes the loaded clips into a programme buffer, by slot. Rings and gains sit in two maps under
 * one lock; mix() pairs them up and skips slots at or below the audible threshold.
 */
#include "Engines/Program/ClipMix.h"

#include "Engines/Program/ClipAudioRing.h"

#include <utility>
#include <vector>

namespace palomir {

ClipMix& ClipMix::shared()
{
    static ClipMix mix;
    return mix;
}

void ClipMix::add(int slot, std::shared_ptr<ClipAudioRing> ring)
{
    std::lock_guard guard(lock_);
    rings_[slot] = std::move(ring);
    // Even a replaced ring starts silent, until the next setGain() for its slot.
    gains_[slot] = 0;
}

void ClipMix::remove(int slot)
{
    std::lock_guard guard(lock_);
    rings_.erase(slot);
    gains_.erase(slot);
}

void ClipMix::setGain(int slot, float gain)
{
    std::lock_guard guard(lock_);
    gains_[slot] = gain;
}

bool ClipMix::isAudible() const
{
    std::lock_guard guard(lock_);
    for (const auto& [slot, gain] : gains_)
        if (gain > ClipAudioRing::kAudibleGain)
            return true;
    return false;
}

void ClipMix::mix(PCMBuffer& out)
{
    // Reused across calls on the audio thread, so collecting allocates only when the number of
    // loaded clips grows.
    thread_local std::vector<std::pair<std::shared_ptr<ClipAudioRing>, float>> audible;
    {
        std::lock_guard guard(lock_);
        for (const auto& [slot, ring] : rings_) {
            const auto gain = gains_.find(slot);
            if (gain != gains_.end() && gain->second > ClipAudioRing::kAudibleGain)
                audible.emplace_back(ring, gain->second);
        }
    }
    // The collected shared pointers keep each ring alive here, even if remove() drops its slot
    // meanwhile.
    for (const auto& [ring, gain] : audible)
        ring->mix(out, gain);
    // Releases the rings but keeps the vector's capacity for the next call.
    audible.clear();
}

} // namespace palomir
