#pragma once

#include "Engines/Capture/VideoSource.h"
#include "Scheduling/MainThreadScheduler.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace palomir {

// Which channels' pictures have stopped: a channel whose source says it has no signal, or whose
// count of pictures received has not moved for kStillAfter, a channel that never had one included.
// A frozen source leaves its last picture on every view and output, so only the count tells it. Fed a reading of every channel with a
// source a few times a second; a pure record of counts and times, main thread only.
class PictureWatch {
public:
    // A picture a second is the slowest any source sends while it works; the mark must show within 2 s.
    static constexpr std::chrono::milliseconds kStillAfter {1000};

    using Instant = MainThreadScheduler::Instant;

    struct Reading {
        int channel = 0;
        VideoSource source;
        std::uint64_t pictures = 0; // received so far
        bool sourceSaysNoSignal = false; // a capture card flags its input's signal as gone
    };

    // The channels whose source says it has no signal, or with no new picture for kStillAfter as of `now`. A channel read for the first time,
    // or with another source than before, starts its wait now; a channel not read is forgotten.
    std::set<int> update(const std::vector<Reading>& readings, Instant now);

private:
    struct Track {
        VideoSource source;
        std::uint64_t pictures = 0;
        Instant moved;
    };
    std::map<int, Track> tracks_;
};

} // namespace palomir
