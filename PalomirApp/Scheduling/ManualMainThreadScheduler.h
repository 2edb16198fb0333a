#pragma once

#include "Scheduling/MainThreadScheduler.h"

#include <cstdint>
#include <map>
#include <memory>

namespace palomir {

// A scheduler whose time moves only when a test moves it: advance(d) runs the work that falls due
// on the way, in time order, so a 300 s poll or a 20 s timeout is proven in microseconds.
class ManualMainThreadScheduler final : public MainThreadScheduler {
public:
    // Starts at an arbitrary, fixed point of the monotonic scale.
    ManualMainThreadScheduler();

    Instant now() const override;
    ScheduledWork after(std::chrono::nanoseconds delay, std::function<void()> work) override;
    ScheduledWork every(std::chrono::nanoseconds interval, std::function<void()> work) override;
    void after(std::chrono::milliseconds delay, QObject* context, std::function<void()> work) override;

    // Moves the time forward by `span`. Each piece of work due by then runs at its own due time
    // (now() reads that time while it runs), earliest first, ties in the order they were
    // scheduled; work scheduled meanwhile that falls due within `span` runs too.
    void advance(std::chrono::nanoseconds span);

    // How many pieces of work wait (repeating work counts once).
    std::size_t pendingCount() const;

private:
    struct Entry {
        Instant due;
        std::uint64_t order = 0;
        std::chrono::nanoseconds interval{}; // zero: runs once
        std::function<void()> work;
    };
    struct State {
        Instant now;
        std::uint64_t nextOrder = 0;
        std::map<std::uint64_t, Entry> entries; // keyed by id
    };

    std::uint64_t schedule(std::chrono::nanoseconds delay, std::chrono::nanoseconds interval,
                           std::function<void()> work);
    ScheduledWork handleFor(std::uint64_t id) const;

    std::shared_ptr<State> state_;
    std::uint64_t nextID_ = 0;
};

} // namespace palomir
