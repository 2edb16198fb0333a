#pragma once

#include "Scheduling/MainThreadScheduler.h"

#include <chrono>
#include <functional>

namespace palomir {

// A save of settings that change in bursts: made once, `delay` after the last change of the
// burst. Main thread only.
class DebouncedSave {
public:
    // `scheduler` must outlive the save.
    DebouncedSave(MainThreadScheduler& scheduler, std::chrono::nanoseconds delay, std::function<void()> save);

    // A change: the waiting save (if any) is withdrawn and one is made `delay` from now.
    void schedule();
    // Makes a waiting save at once (the orderly shut-down); nothing when none waits.
    void flush();
    // Saves now, withdrawing a waiting save.
    void saveNow();
    bool isPending() const { return isPending_; }

private:

    MainThreadScheduler& scheduler_;
    const std::chrono::nanoseconds delay_;
    const std::function<void()> save_;
    ScheduledWork pending_;
    bool isPending_ = false;
};

} // namespace palomir
