#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>

namespace palomir {

// One RTSP camera's connection across the clients its owner makes for it. A client never
// reconnects, so after a failure the owner makes a new one every kPause for as long as it shows or
// records that camera; a camera that had played is expected back, so its loss reads kReconnecting,
// while one that never played keeps saying what stands in its way. Not thread-safe: its owner's
// thread only.
class RTSPReconnection {
public:
    using Clock = std::chrono::steady_clock;

    // The pause before the next client, as the HTTP feed's.
    static constexpr std::chrono::milliseconds kPause {3000};
    static constexpr const char* kReconnecting = "Reconnecting\u2026";

    // A client plays: how long the camera had been lost, when it was.
    std::optional<Clock::duration> played(Clock::time_point now)
    {
        played_ = true;
        const auto lostAt = std::exchange(lostAt_, std::nullopt);
        if (!lostAt)
            return std::nullopt;
        return now - *lostAt;
    }

    // A client failed: true when this begins a loss (the first failure since the camera last
    // played, or since the first client), false for a retry that failed again.
    bool failed(Clock::time_point now)
    {
        if (lostAt_)
            return false;
        lostAt_ = now;
        return true;
    }

    // What the operator is told of a failure with `sentence`.
    std::string says(const std::string& sentence) const { return played_ ? kReconnecting : sentence; }

    bool isLost() const { return lostAt_.has_value(); }
    // It had played, lost its camera and has not got it back yet.
    bool isReconnecting() const { return played_ && lostAt_; }

private:
    bool played_ = false;
    std::optional<Clock::time_point> lostAt_;
};

} // namespace palomir
