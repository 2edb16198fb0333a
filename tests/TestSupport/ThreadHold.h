#pragma once

#include <string>

namespace palomir::test {

// Holds one thread of this process, found by its name as the kernel keeps it, still in a signal
// handler until released: the thread stands mid-work as one writing to a stalled disk does, and
// whatever waits for it waits. One hold at a time in the process.
class ThreadHold {
public:
    explicit ThreadHold(const std::string& name);
    // Releases.
    ~ThreadHold();
    ThreadHold(const ThreadHold&) = delete;
    ThreadHold& operator=(const ThreadHold&) = delete;

    // Whether exactly one thread had that name and it is held.
    bool holding() const { return holding_; }
    // Lets the thread go on; from any thread, any number of times.
    void release();

private:
    bool holding_ = false;
};

} // namespace palomir::test
