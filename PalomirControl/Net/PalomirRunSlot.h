#pragma once

#include "Support/BoundedThread.h"

#include <cstdint>

namespace palomir {

// What a socket endpoint knows of its current run: whether it runs, which start the run belongs
// to, and the run's thread. Numbering the runs lets a thread left running past stop's wait see
// that it no longer serves, even after a later start. It has no lock of its own: the owner's lock
// guards every call.
class PalomirRunSlot {
public:
    // Marks a new run begun; its number.
    std::uint64_t begin();
    bool isRunning() const { return running_; }
    bool isCurrent(std::uint64_t run) const { return running_ && generation_ == run; }
    // Takes the run's thread, unless a stop or a later start came in between (the caller's
    // thread is then left with the caller, who lets it go).
    void adopt(std::uint64_t run, BoundedThread& thread);
    // Ends the run and hands over its thread; false, with nothing handed over, when not running.
    bool end(BoundedThread& thread);

private:
    bool running_ = false;
    std::uint64_t generation_ = 0;
    BoundedThread thread_;
};

} // namespace palomir
