/*
 * Turns a running drop count into one opening and one closing log line per episode.
 */
#include "Scheduling/DropEpisode.h"

#include "System/PalomirDiagnostics.h"

#include <utility>

namespace palomir {

DropEpisode::DropEpisode(std::string subject) : subject_(std::move(subject)) {}

void DropEpisode::observe(std::uint64_t dropped, std::chrono::steady_clock::time_point now)
{
    if (dropped < seen_) {
        // Ends before the reset, as the closing line still needs the old count.
        end();
        seen_ = 0;
    }
    if (dropped > seen_) {
        if (!dropping_) {
            dropping_ = true;
            // The count before the first new drop: going from 10 to 13 and then 15 reports
            // frames=5.
            episodeStart_ = seen_;
            PalomirDiagnostics::note("pictures-dropping " + subject_);
        }
        lastDrop_ = now;
        seen_ = dropped;
        return;
    }
    if (dropping_ && now - lastDrop_ >= kQuiet)
        end();
}

void DropEpisode::end()
{
    if (!std::exchange(dropping_, false))
        return;
    PalomirDiagnostics::note("pictures-dropped " + subject_ + " frames=" + std::to_string(seen_ - episodeStart_));
}

} // namespace palomir
