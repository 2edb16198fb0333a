#pragma once

#include "Scheduling/MainThreadScheduler.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace palomir {

// The programme frame loop's clock: calls `frame` once per frame period at the rate it reads
// before each frame, frame n due at start + n periods on the scheduler's monotonic clock, so late
// frames never make the loop drift. A wake-up more than a whole period late gives one frame that
// carries every period gone by, instead of a burst. A change of rate starts a new schedule at the
// frame just made: keeping the old origin would put the next deadline far in the future (a
// lower rate: the programme freezes) or far in the past (a higher rate: one frame carries
// thousands of periods). Main thread only.
class FramePacing {
public:
    using Instant = MainThreadScheduler::Instant;
    using Rate = std::function<double()>;
    // One frame after `periods` frame periods (at least 1).
    using Frame = std::function<void(std::int64_t periods)>;

    // Rates up to 1 (and NaN) pace at one frame a second.
    static std::chrono::duration<double> period(double rate);

    // `scheduler` outlives the pacing; dropping the pacing withdraws its next frame.
    FramePacing(MainThreadScheduler& scheduler, Rate rate, Frame frame);
    FramePacing(const FramePacing&) = delete;
    FramePacing& operator=(const FramePacing&) = delete;

    // Begins a schedule whose first frame is due at once; nothing while running.
    void start();
    void stop();
    bool isRunning() const { return running_; }
    // The periods a frame made now, by another clock, would carry: those since this schedule's
    // last frame, at least 1.
    std::int64_t periodsSinceLastFrame() const;

private:
    void scheduleNext();
    void wake();

    MainThreadScheduler& scheduler_;
    Rate rate_;
    Frame frame_;
    bool running_ = false;
    Instant start_ {};
    std::int64_t n_ = 0;
    // The period the schedule runs at; none before its first frame.
    std::optional<std::chrono::duration<double>> period_;
    ScheduledWork next_;
};

} // namespace palomir
