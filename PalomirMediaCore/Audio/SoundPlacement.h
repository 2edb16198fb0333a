#pragma once

#include "Audio/AudioTime.h"
#include "Audio/PCMBuffer.h"

#include <cstdint>

namespace palomir {

// Where a source's sound goes on a track that is written without breaks (a recording's, a stream's),
// counted in the track's frames from its time zero, a host time. A source's first buffer lies where
// its host time puts it, however far into the track that is, and the ones after it where their
// sample time puts them from there, as a source's count runs smooth where its host stamps jitter:
// a source that handed on nothing for a while has counted on, so the gap is filled with silence. A
// source that starts over (its count goes back, its rate changes) is placed by host time again. A
// buffer whose place lies before the track's end (a clock that stepped back, sound that came late)
// follows what is written, as nothing written can be taken back; so does a source's first buffer
// without a host time.
class SoundPlacement {
public:
    // A place this close to the end is the end: a converter's delay and rounding move a count by
    // a few frames, and a gap that small is not worth a silence.
    static constexpr std::int64_t kSlack = 480;

    // A track of `rate` frames a second whose time zero is `zeroHostTime` (CLOCK_MONOTONIC ns).
    SoundPlacement(std::uint64_t zeroHostTime, int rate) : zeroHostTime_(zeroHostTime), rate_(rate) {}

    // Frames of silence to write before a buffer placed at `place` on a track that ends at `end`.
    static std::int64_t silenceBefore(std::int64_t place, std::int64_t end)
    {
        return place > end + kSlack ? place - end : 0;
    }

    std::uint64_t zeroHostTime() const { return zeroHostTime_; }
    // The place of a host time on the track; 0 for one at or before the time zero.
    std::int64_t placeOf(std::uint64_t hostTime) const;
    // Where a buffer of the source begins on the track, whose written sound ends at `end`.
    std::int64_t placeOf(const PCMBuffer& buffer, const AudioTime& time, std::int64_t end);
    // Moves the time zero to `hostTime` when that is later; the source's places move back with it.
    // Returns how far, in frames.
    std::int64_t moveZeroTo(std::uint64_t hostTime);
    // Moves the time zero back to `hostTime` when that is earlier; the source's places move on
    // with it, so what follows lies later by as much as the zero moved.
    void moveZeroBackTo(std::uint64_t hostTime);

private:
    std::uint64_t zeroHostTime_;
    int rate_;
    // The source's count: whether it has begun, the buffer it is counted from, its place, its
    // rate, and where the next buffer would begin.
    bool counting_ = false;
    std::int64_t originSampleTime_ = 0;
    std::int64_t originPlace_ = 0;
    double originRate_ = 0;
    std::int64_t nextSampleTime_ = 0;
};

} // namespace palomir
