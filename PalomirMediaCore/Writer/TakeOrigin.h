#pragma once

#include <atomic>
#include <chrono>
#include <limits>
#include <memory>
#include <optional>

namespace palomir {

// The host-clock time every file of a take counts from, shared by the take's writers. Fixed at
// once when all files are encoded; a take with a stored (pass-through) stream waits for its first
// key frame, where that file can begin, so the files of the take begin together. A key frame that
// does not come within kKeyFrameWait fixes the origin at that bound, so a silent camera cannot
// hold back the other files. Copies share one origin; readable from any thread.
class TakeOrigin {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    static constexpr std::chrono::milliseconds kKeyFrameWait {3000};

    // Fixed at `origin`.
    TakeOrigin(TimePoint origin);
    // Waits for the first key frame of a stored stream after `start`.
    static TakeOrigin atFirstKeyFrame(TimePoint start);

    // The origin as known at `now`; none while it still waits.
    std::optional<TimePoint> at(TimePoint now) const;
    // A key frame that can begin a file arrived at `now`: fixes the origin there when it still
    // waits. The origin.
    TimePoint fixAtKeyFrame(TimePoint now);

private:
    struct State {
        State(TimePoint::rep origin, TimePoint::rep latest) : origin(origin), latest(latest) {}
        std::atomic<TimePoint::rep> origin;
        const TimePoint::rep latest; // where a wait ends
    };
    static constexpr TimePoint::rep kWaiting = std::numeric_limits<TimePoint::rep>::min();

    explicit TakeOrigin(std::shared_ptr<State> state) : state_(std::move(state)) {}
    // Fixes the origin at `candidate` (the bound at most) unless it is fixed already.
    TimePoint::rep fix(TimePoint::rep candidate) const;

    std::shared_ptr<State> state_;
};

} // namespace palomir
