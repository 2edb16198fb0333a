#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>

namespace palomir {

// Starts pieces of work in the order added, never more than `limit` at a time: the first `limit`
// start at once and each further one when a running one calls its `finished`. Main thread only;
// `finished` too is called on the main thread, once (later calls do nothing). Work still waiting
// when the queue is destroyed never starts.
class CountingQueue {
public:
    using Finished = std::function<void()>;
    using Work = std::function<void(Finished finished)>;

    // Discovery reports at most this many cameras in one run, so no adoption waits on more.
    static constexpr std::size_t kMaxWaiting = 1024;

    explicit CountingQueue(std::size_t limit);
    CountingQueue(const CountingQueue&) = delete;
    CountingQueue& operator=(const CountingQueue&) = delete;

    // False, and the work dropped, when kMaxWaiting pieces wait already.
    bool add(Work work);

    std::size_t running() const;
    std::size_t waiting() const;

private:
    struct State {
        std::size_t limit = 1;
        std::size_t running = 0;
        std::deque<Work> waiting;
    };
    static void startWaiting(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
};

} // namespace palomir
