#pragma once

#include "Audio/AudioResampler.h"
#include "Audio/PCMBuffer.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace palomir {

// A bounded queue of planar float buffers read from the front at `offsetInFirst`: the store behind
// a clip's audio ring and a source lane. Not locked: its owner's lock guards it.
//
// Draining adds the queued sound into a destination frame for frame while both run at the same
// rate. A programme buffer from an input device keeps the device's rate, so when the rates differ
// the queue's sound passes through a resampler kept across calls (continuous, and at the right
// pitch); consumption is then counted in queued frames, which is what a clip's audio clock means.
class PCMBufferQueue {
public:
    // Most channels handed to a drain's adder per stretch.
    static constexpr int kMaxDrainChannels = 8;
    // Resampled frames held between calls; the refill never asks the resampler for more.
    static constexpr int kResampledFrames = 4096;
    // Most queued frames fed to the resampler at once.
    static constexpr int kResampleChunk = 1024;

    explicit PCMBufferQueue(std::size_t capacity);
    ~PCMBufferQueue();
    PCMBufferQueue(PCMBufferQueue&&) noexcept;
    PCMBufferQueue& operator=(PCMBufferQueue&&) noexcept;

    // False (and nothing kept) when the queue is full.
    bool append(ConstPCMBufferRef buffer);
    std::size_t size() const { return count_; }
    std::size_t capacity() const { return slots_.size(); }
    // Queued buffers or resampled sound not yet drained.
    bool hasSound() const;
    std::uint32_t offsetInFirst() const { return offset_; }
    // Empties the queue and forgets the resampler with whatever it held.
    void clear();
    // Drops whole buffers from the front while the queued buffers behind the first still hold
    // `frames` or more (counted from the front's read position, resampled sound aside).
    void dropOldestBeyond(std::uint64_t frames);

    // Walks up to `frames` frames of a destination running at `outRate` over queued sound running
    // at `inRate`, calling add(channels, channelCount, at, n) for each stretch: `channels` point at
    // n consecutive samples of each source channel (a mono source has one), `at` is the stretch's
    // first destination frame. Stops early when the queue runs dry. Returns queued frames consumed.
    template <class Add>
    std::uint64_t drain(std::uint32_t frames, double inRate, double outRate, Add&& add);

private:
    struct Stretch {
        std::array<const float*, kMaxDrainChannels> channels {};
        int channelCount = 0;
        std::uint32_t frames = 0;
    };
    struct RateStage;

    // The next stretch of at most `frames` frames, or none when the queue is dry.
    bool nextDirect(std::uint32_t frames, Stretch& stretch);
    void consumeDirect(std::uint32_t frames);
    bool resamples(double inRate, double outRate);
    bool nextResampled(std::uint32_t frames, double inRate, double outRate, Stretch& stretch, std::uint64_t& consumed);
    void consumeResampled(std::uint32_t frames);
    void popFront();

    std::vector<ConstPCMBufferRef> slots_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
    std::uint32_t offset_ = 0;
    std::unique_ptr<RateStage> stage_;
};

template <class Add>
std::uint64_t PCMBufferQueue::drain(std::uint32_t frames, double inRate, double outRate, Add&& add)
{
    const bool resampled = resamples(inRate, outRate);
    std::uint64_t consumed = 0;
    std::uint32_t written = 0;
    Stretch stretch;
    while (written < frames) {
        if (resampled ? !nextResampled(frames - written, inRate, outRate, stretch, consumed)
                      : !nextDirect(frames - written, stretch))
            break;
        if (stretch.frames == 0)
            continue;
        add(stretch.channels.data(), stretch.channelCount, written, stretch.frames);
        written += stretch.frames;
        if (resampled) {
            consumeResampled(stretch.frames);
        } else {
            consumeDirect(stretch.frames);
            consumed += stretch.frames;
        }
    }
    return consumed;
}

} // namespace palomir
