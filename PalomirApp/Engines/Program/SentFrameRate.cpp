/*
 * Tallies frames against the times its caller passes in, so a window closes only when a frame
 * arrives.
 */
#include "Engines/Program/SentFrameRate.h"

namespace palomir {

void SentFrameRate::reset(Instant now)
{
    *this = SentFrameRate();
    windowStart_ = now;
}

bool SentFrameRate::count(Instant now)
{
    ++sent_;
    ++windowFrames_;
    const double window = std::chrono::duration<double>(now - windowStart_).count();
    if (window < std::chrono::duration<double>(kWindow).count())
        return false;
    // Divided by the window's real length: 45 frames over 1.5 s give 30, not 45.
    rate_ = static_cast<double>(windowFrames_) / window;
    published_ = sent_;
    windowFrames_ = 0;
    windowStart_ = now;
    return true;
}

} // namespace palomir
