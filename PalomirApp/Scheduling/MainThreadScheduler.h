#pragma once

#include "Scheduling/ScheduledWork.h"

#include <chrono>
#include <functional>

class QObject;

namespace palomir {

// Runs work on the main thread after a delay or at an interval, and tells the time those delays
// are measured on. Engines and views take one for every wait a test must not sit through (a 0.25 s
// drive pulse, a 2 s poll, a 20 s timeout, a pacing deadline); tests pass a
// ManualMainThreadScheduler they advance by hand.
class MainThreadScheduler {
public:
    using Instant = std::chrono::steady_clock::time_point;

    virtual ~MainThreadScheduler() = default;

    // The monotonic time delays are measured from.
    virtual Instant now() const = 0;

    // Runs `work` once after `delay`, unless the handle is cancelled or dropped first.
    [[nodiscard]] virtual ScheduledWork after(std::chrono::nanoseconds delay, std::function<void()> work) = 0;

    // Runs `work` every `interval` (the first time one interval from now) until the handle is
    // cancelled or dropped; `work` may cancel its own handle.
    [[nodiscard]] virtual ScheduledWork every(std::chrono::nanoseconds interval, std::function<void()> work) = 0;

    // Runs `work` once after `delay`, unless `context` is destroyed first: for fire-and-forget
    // work tied to a widget's or engine's life.
    virtual void after(std::chrono::milliseconds delay, QObject* context, std::function<void()> work) = 0;
};

} // namespace palomir
