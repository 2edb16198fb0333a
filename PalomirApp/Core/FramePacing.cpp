#include "Core/FramePacing.h"

#include <cmath>

namespace palomir {

std::chrono::duration<double> FramePacing::period(double rate)
{
    return std::chrono::duration<double>(rate > 1 ? 1 / rate : 1.0);
}

FramePacing::FramePacing(MainThreadScheduler& scheduler, Rate rate, Frame frame)
    : scheduler_(scheduler), rate_(std::move(rate)), frame_(std::move(frame))
{
}

void FramePacing::start()
{
    if (running_)
        return;
    running_ = true;
    period_.reset();
    scheduleNext();
}

void FramePacing::stop()
{
    next_.cancel();
    running_ = false;
}

std::int64_t FramePacing::periodsSinceLastFrame() const
{
    if (!running_ || !period_)
        return 1;
    const std::chrono::duration<double> elapsed = scheduler_.now() - start_;
    const auto passed = static_cast<std::int64_t>(std::trunc(elapsed / *period_));
    return std::max<std::int64_t>(passed - n_ + 1, 1);
}

void FramePacing::scheduleNext()
{
    const auto now = scheduler_.now();
    const auto wanted = period(rate_());
    if (period_ != wanted) {
        // The frame just made, if any, is the new schedule's first.
        start_ = now;
        n_ = period_ ? 1 : 0;
        period_ = wanted;
    }
    const auto deadline = start_ + std::chrono::duration_cast<std::chrono::nanoseconds>(*period_ * static_cast<double>(n_));
    next_ = scheduler_.after(std::max(deadline - now, Instant::duration::zero()), [this] { wake(); });
}

void FramePacing::wake()
{
    const std::chrono::duration<double> elapsed = scheduler_.now() - start_;
    const auto passed = static_cast<std::int64_t>(std::trunc(elapsed / *period_));
    // Two or more deadlines after this frame's have passed: this one frame stands for every frame
    // due by now, up to and including frame `passed`, so the periods it carries run to there.
    std::int64_t periods = 1;
    if (n_ + 1 < passed) {
        periods = passed - n_ + 1;
        n_ = passed;
    }
    frame_(periods);
    ++n_;
    // The frame's work may have stopped the pacing.
    if (running_)
        scheduleNext();
}

} // namespace palomir
