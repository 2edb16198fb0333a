#pragma once

#include "Audio/PCMBuffer.h"

#include <map>
#include <memory>
#include <mutex>

namespace palomir {

class ClipAudioRing;

// The rings of every loaded clip with the gain of its media slot, mixed into each programme
// buffer. `shared()` is the process's one mix; tests make their own.
class ClipMix {
public:
    static ClipMix& shared();

    // Registers a slot's ring with gain 0, replacing any ring the slot had.
    void add(int slot, std::shared_ptr<ClipAudioRing> ring);
    void remove(int slot);
    // The slot's share of programme sound, 0 to 1, written once per programme frame.
    void setGain(int slot, float gain);
    // Whether any slot's gain is above the audible threshold (rings open or not).
    bool isAudible() const;
    // Adds every audible ring into `out`. The mix's lock is released before any ring's is taken.
    void mix(PCMBuffer& out);

private:
    mutable std::mutex lock_;
    std::map<int, std::shared_ptr<ClipAudioRing>> rings_;
    std::map<int, float> gains_;
};

} // namespace palomir
