#pragma once

#include "Support/MonotonicClock.h"

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

namespace palomir {

// A listener's status and its receiver, touched only on the listener's executor.
template <class Status>
class PanelStatusPublisher {
public:
    using OnStatus = std::function<void(const Status&)>;

    explicit PanelStatusPublisher(MonotonicClock clock = std::chrono::steady_clock::now)
        : clock_(std::move(clock))
    {
    }

    Status status;

    void setReceiver(OnStatus receiver) { onStatus_ = std::move(receiver); }

    // Hands the status on at once.
    void publish() { publishAt(clock_()); }

    // Hands the status on unless the last publication is less than `interval` ago.
    void publish(std::chrono::milliseconds interval)
    {
        const auto now = clock_();
        if (!lastPublishedAt_ || now - *lastPublishedAt_ >= interval)
            publishAt(now);
    }

private:
    // Called through a copy: a receiver that restarts the listener replaces itself mid-call.
    void publishAt(std::chrono::steady_clock::time_point now)
    {
        lastPublishedAt_ = now;
        if (auto receiver = onStatus_)
            receiver(status);
    }

    const MonotonicClock clock_;
    OnStatus onStatus_;
    std::optional<std::chrono::steady_clock::time_point> lastPublishedAt_; // none: never
};

} // namespace palomir
