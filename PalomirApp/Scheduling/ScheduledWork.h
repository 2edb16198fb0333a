#pragma once

#include <functional>

namespace palomir {

// The handle of work a scheduler holds for later. Dropping or cancelling it withdraws the work
// that has not run yet; cancelling twice, or after single work ran, does nothing. Main thread only.
class ScheduledWork {
public:
    ScheduledWork() = default;
    explicit ScheduledWork(std::function<void()> cancel);
    ScheduledWork(ScheduledWork&& other) noexcept;
    ScheduledWork& operator=(ScheduledWork&& other) noexcept;
    ScheduledWork(const ScheduledWork&) = delete;
    ScheduledWork& operator=(const ScheduledWork&) = delete;
    ~ScheduledWork();

    void cancel();

private:
    std::function<void()> cancel_;
};

} // namespace palomir
