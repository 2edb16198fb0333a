#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace palomir::test {

// The most requests a fake was serving at the same moment. A request given `clientWaits` counts
// only while its client still waits for the answer: one the client gave up on (a time-out on a
// busy machine) no longer holds a place in the client's limit, though its handler runs on.
// enter and leave are called on the handler's own thread.
class ConcurrencyGauge {
public:
    void enter(std::function<bool()> clientWaits = {});
    void leave();
    int current() const;
    int highest() const;

private:
    int countLocked() const;

    mutable std::mutex lock_;
    std::multimap<std::thread::id, std::function<bool()>> serving_;
    int highest_ = 0;
};

} // namespace palomir::test
