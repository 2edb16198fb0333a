#pragma once

#include "Camera/SessionClock.h"
#include "TestSupport/EventLog.h"

#include <memory>
#include <string>

namespace palomir::test {

// A session clock that takes no time: each pause is written to the log as "pause <ms>" (with
// " cancelled" when the pause was cut short) and returns at once.
class RecordingClock final : public SessionClock {
public:
    explicit RecordingClock(std::shared_ptr<EventLog> log) : log_(std::move(log)) {}

    void pause(Duration interval, std::stop_token cancel) override
    {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(interval).count();
        log_->add("pause " + std::to_string(ms) + (cancel.stop_requested() ? " cancelled" : ""));
    }

private:
    std::shared_ptr<EventLog> log_;
};

} // namespace palomir::test
