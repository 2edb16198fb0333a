#include "sim/SimGroupPace.h"

namespace palomir::sim {

std::int64_t SimGroupPace::next(std::int64_t number, std::int64_t newest)
{
    std::lock_guard lock(mutex_);
    if (number > decidedThrough_) {
        std::int64_t resume = newest - number > kLateFrames ? newest : number;
        if (resume > number) {
            skipped_.emplace_back(number, resume);
            if (skipped_.size() > kKeptSkips)
                skipped_.pop_front();
        }
        decidedThrough_ = resume;
        return resume;
    }
    for (const auto& [first, resume] : skipped_)
        if (number >= first && number < resume)
            return resume;
    return number;
}

} // namespace palomir::sim
