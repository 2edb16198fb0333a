#pragma once

#include <cstdint>

namespace palomir {

// Where a sound buffer goes on a track that is written without breaks (a recording's, a stream's):
// at the place its own time names, counted in the track's frames. A forward gap is filled with
// silence so later sound keeps its time; a buffer whose place lies before the track's end (a source
// that started over, a clock that stepped back) follows what is written, as nothing written can
// be taken back.
class SoundPlacement {
public:
    // A place this close to the end is the end: a converter's delay and rounding move a count by
    // a few frames, and a gap that small is not worth a silence.
    static constexpr std::int64_t kSlack = 480;

    // Frames of silence to write before a buffer placed at `place` on a track that ends at `end`.
    static std::int64_t silenceBefore(std::int64_t place, std::int64_t end)
    {
        return place > end + kSlack ? place - end : 0;
    }
};

} // namespace palomir
