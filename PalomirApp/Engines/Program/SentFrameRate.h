#pragma once

#include <chrono>
#include <cstdint>

namespace palomir {

// The published count and rate of an output's sent frames: both move only when a window of at
// least one second closes, so a view re-reading them on `changed()` sees steady figures.
class SentFrameRate {
public:
    static constexpr std::chrono::seconds kWindow{1};

    using Instant = std::chrono::steady_clock::time_point;

    // Starts over from zero with a window opening at `now`.
    void reset(Instant now);

    // Counts one frame sent at `now`; true when that closed the window and the figures changed.
    bool count(Instant now);

    std::uint64_t framesSent() const { return published_; }
    double rate() const { return rate_; }
    // Where the window being counted began.
    Instant windowStart() const { return windowStart_; }

private:
    Instant windowStart_{};
    std::uint64_t windowFrames_ = 0;
    std::uint64_t sent_ = 0;
    std::uint64_t published_ = 0;
    double rate_ = 0;
};

} // namespace palomir
