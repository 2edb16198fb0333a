#pragma once

#include "Audio/PCMBuffer.h"

#include <mutex>
#include <vector>

namespace palomir {

// The peak meter of one channel's sound: per audio channel, the largest absolute sample seen since
// the last read. Buffers are measured on the receive thread; the meter is read on the main thread.
class AudioLevelTracker {
public:
    // A buffer without float planes, channels or frames changes nothing. A buffer with another
    // channel count than the peaks restarts them at that many zeros before it is measured.
    void accumulate(const PCMBuffer& buffer);
    // The peaks since the previous read (empty before any sound), then zeros of the same count.
    std::vector<float> read();

private:
    std::mutex mutex_;
    std::vector<float> peaks_;
};

} // namespace palomir
