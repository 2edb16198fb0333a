#pragma once

#include "Audio/PCMBuffer.h"
#include "Engines/Program/PCMBufferQueue.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace palomir {

// A playing clip's decoded sound on its way to the programme: written by the clip's frame pump on
// the main thread, mixed by the programme audio thread. It keeps the clip's audio clock (`played`,
// queued frames mixed since the last reset), which clip playback follows with its picture, and a
// peak meter of the first two channels. Every field is guarded by the ring's own lock.
class ClipAudioRing {
public:
    // Most buffers queued; the clip's pump stops reading sound while this many wait.
    static constexpr std::size_t kCapacity = 96;
    // A gain at or below this mixes nothing.
    static constexpr float kAudibleGain = 0.001f;
    // Each meter read leaves this share of the peaks behind.
    static constexpr float kMeterFall = 0.4f;

    // What clip playback reads, together, to follow the audio clock.
    struct Clock {
        bool isOpen = false;
        std::int64_t played = 0;
        double sampleRate = 0;
    };

    struct Counters {
        int drops = 0;
        int starves = 0;
    };

    ClipAudioRing();

    // Queues one buffer (refused, counted in `drops`, when kCapacity are queued); the meter and
    // the sample rate take its values either way.
    void write(ConstPCMBufferRef buffer);
    // Adds queued sound × gain into `out` in place, limited after each addition, and advances the
    // audio clock. Resamples when out's rate differs from the ring's `sampleRate`.
    void mix(PCMBuffer& out, float gain);
    // Peaks per channel since the previous read; the stored peaks fall to kMeterFall of themselves.
    std::vector<float> readMeter();
    // Empties the queue and restarts the audio clock; the meter, rate, counters and open state stay.
    void reset();

    void setOpen(bool open);
    bool isOpen() const;
    std::int64_t played() const;
    Clock clock() const;
    double sampleRate() const;
    std::size_t queuedBuffers() const;
    Counters counters() const;
    // Both counters, set to 0 together.
    Counters takeCounters();

private:
    void updateMeter(const PCMBuffer& buffer);

    mutable std::mutex lock_;
    PCMBufferQueue buffers_;
    std::int64_t played_ = 0;
    double sampleRate_ = 48000;
    bool isOpen_ = false;
    Counters counters_;
    std::vector<float> meterPeak_;
};

} // namespace palomir
