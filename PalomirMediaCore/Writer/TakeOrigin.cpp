/*
 * Settles one shared origin once: at the first key frame or, failing that, at the end of the wait.
 */
#include "Writer/TakeOrigin.h"

#include <algorithm>

namespace palomir {

TakeOrigin::TakeOrigin(TimePoint origin)
    : state_(std::make_shared<State>(origin.time_since_epoch().count(), origin.time_since_epoch().count()))
{
}

TakeOrigin TakeOrigin::atFirstKeyFrame(TimePoint start)
{
    const TimePoint::rep latest = (start + kKeyFrameWait).time_since_epoch().count();
    return TakeOrigin(std::make_shared<State>(kWaiting, latest));
}

TakeOrigin::TimePoint::rep TakeOrigin::fix(TimePoint::rep candidate) const
{
    // The exchange succeeds for one caller only; a later one finds the settled value loaded into
    // `expected` and returns it, so all threads agree.
    TimePoint::rep expected = kWaiting;
    // With the 3 s wait, a key frame arriving at 3.4 s still gives an origin at 3 s.
    const TimePoint::rep value = std::min(candidate, state_->latest);
    return state_->origin.compare_exchange_strong(expected, value) ? value : expected;
}

std::optional<TakeOrigin::TimePoint> TakeOrigin::at(TimePoint now) const
{
    TimePoint::rep origin = state_->origin.load();
    if (origin == kWaiting) {
        if (now.time_since_epoch().count() < state_->latest)
            return std::nullopt;
        origin = fix(state_->latest);
    }
    return TimePoint(TimePoint::duration(origin));
}

TakeOrigin::TimePoint TakeOrigin::fixAtKeyFrame(TimePoint now)
{
    return TimePoint(TimePoint::duration(fix(now.time_since_epoch().count())));
}

} // namespace palomir
