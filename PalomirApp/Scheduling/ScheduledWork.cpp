/*
 * Wraps a cancel callback that runs at most once, on cancel, destruction or replacement by
 * assignment.
 */
#include "Scheduling/ScheduledWork.h"

#include <utility>

namespace palomir {

ScheduledWork::ScheduledWork(std::function<void()> cancel) : cancel_(std::move(cancel)) {}

// A moved-from std::function may still hold its target, so the source is emptied explicitly.
ScheduledWork::ScheduledWork(ScheduledWork&& other) noexcept : cancel_(std::exchange(other.cancel_, nullptr)) {}

ScheduledWork& ScheduledWork::operator=(ScheduledWork&& other) noexcept
{
    if (this != &other) {
        cancel();
        cancel_ = std::exchange(other.cancel_, nullptr);
    }
    return *this;
}

ScheduledWork::~ScheduledWork()
{
    cancel();
}

void ScheduledWork::cancel()
{
    // Emptied before the call, so a nested cancel finds nothing.
    if (auto cancel = std::exchange(cancel_, nullptr))
        cancel();
}

} // namespace palomir
