#include "sim/SimGroupPace.h"

namespace palomir::sim {

// Keeps inputs on one clock losing the same frames: the first to reach a number decides, later
// ones look the decision up. Reaching 10 when 30 is newest records [18, 30), so 10 to 17 are
// delivered and 18 resumes at 30.
std::int64_t SimGroupPace::next(std::int64_t number, std::int64_t newest)
{
    std::lock_guard lock(mutex_);
    if (number > decidedThrough_) {
        decidedThrough_ = number;
        if (newest - number > kLateFrames) {
            skipped_.emplace_back(number + kLateFrames, newest);
            if (skipped_.size() > kKeptSkips)
                skipped_.pop_front();
            decidedThrough_ = newest;
        }
        return number;
    }
    for (const auto& [first, resume] : skipped_)
        if (number >= first && number < resume)
            return resume;
    return number;
}

} // namespace palomir::sim
