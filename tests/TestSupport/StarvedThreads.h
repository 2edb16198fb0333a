#pragma once

#include <atomic>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace palomir::test {

// A consumer really stalled, as on a machine with no time to spare: every thread of this process
// named `name` is moved to one core at the idle scheduling class, beside a busy loop of ordinary
// priority on that core, so it runs a few milliseconds a second. The threads get their core set and
// class back, and the loop ends, when this goes.
class StarvedThreads {
public:
    // Waits (a few seconds at most) for `expected` threads of that name: a thread takes its name
    // once it runs.
    explicit StarvedThreads(const std::string& name, std::size_t expected = 1);
    ~StarvedThreads();
    StarvedThreads(const StarvedThreads&) = delete;
    StarvedThreads& operator=(const StarvedThreads&) = delete;

    // How many threads were starved (0: none of that name, or the kernel refused).
    std::size_t count() const { return threads_.size(); }

private:
    std::vector<pid_t> threads_;
    std::atomic<bool> spinning_ {true};
    std::thread spinner_;
};

} // namespace palomir::test
