#pragma once

#include "Scheduling/MainThreadScheduler.h"

namespace palomir {

// The application's scheduler: QTimers on the main thread's event loop and the monotonic clock.
// Delays are rounded up to whole milliseconds, so work never runs before it is due.
class QtMainThreadScheduler final : public MainThreadScheduler {
public:
    Instant now() const override;
    ScheduledWork after(std::chrono::nanoseconds delay, std::function<void()> work) override;
    ScheduledWork every(std::chrono::nanoseconds interval, std::function<void()> work) override;
    void after(std::chrono::milliseconds delay, QObject* context, std::function<void()> work) override;
};

} // namespace palomir
