#pragma once

#include "Audio/PCMBuffer.h"

#include <mutex>
#include <vector>

namespace palomir {

// A meter accumulator: per channel, the highest magnitude seen since the last read, capped at 1.
// Fed on the audio thread, read by the level publisher.
class PeakBox {
public:
    // Folds the buffer's per-channel peaks in; a buffer with another channel count replaces the list.
    void absorb(const PCMBuffer& buffer);
    // The peaks, leaving zeros of the same length in their place.
    std::vector<float> read();

private:
    std::mutex lock_;
    std::vector<float> peaks_;
};

} // namespace palomir
