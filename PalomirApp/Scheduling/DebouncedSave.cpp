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
    pending_ = scheduler_.after(delay_, [this] { save(); });
}

void DebouncedSave::flush()
{
    if (isPending_)
        save();
}

void DebouncedSave::save()
{
    pending_.cancel();
    isPending_ = false;
    save_();
}

} // namespace palomir
