#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>

namespace palomir::sim {

// The frames a set of inputs sharing one clock skips when their frame threads run late. A real card
// captures on time into the buffers its host has handed back: it holds a few frames for a late host
// and loses those it captures once they are full, and the inputs of one capture group lose the same
// frames. The first input to reach a frame decides whether it is delivered; the others follow that
// decision, however late they reach it.
class SimGroupPace {
public:
    // The frames a card holds for a late host: an input further behind delivers them, then skips to
    // the newest frame captured.
    static constexpr std::int64_t kLateFrames = 8;
    // Skips remembered for inputs that reach them later.
    static constexpr std::size_t kKeptSkips = 256;

    // The frame to deliver next, for an input that reached frame `number` when `newest` was the
    // newest frame whose time had passed.
    std::int64_t next(std::int64_t number, std::int64_t newest);

private:
    std::mutex mutex_;
    std::int64_t decidedThrough_ = -1;
    std::deque<std::pair<std::int64_t, std::int64_t>> skipped_; // [first, resume), oldest first
};

} // namespace palomir::sim
