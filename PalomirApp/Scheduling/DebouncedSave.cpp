/*
 * Delays a save through the scheduler and lets a timer, a flush or a direct call end in the same
 * place.
 */
#include "Scheduling/DebouncedSave.h"

#include <utility>

namespace palomir {

DebouncedSave::DebouncedSave(MainThreadScheduler& scheduler, std::chrono::nanoseconds delay, std::function<void()> save)
    : scheduler_(scheduler), delay_(delay), save_(std::move(save))
{
}

void DebouncedSave::schedule()
{
    isPending_ = true;
    pending_ = scheduler_.after(delay_, [this] { saveNow(); });
}

void DebouncedSave::flush()
{
    if (isPending_)
        saveNow();
}

void DebouncedSave::saveNow()
{
    pending_.cancel();
    // Cleared before saving, so a change scheduled by the save itself stays pending.
    isPending_ = false;
    save_();
}

} // namespace palomir
