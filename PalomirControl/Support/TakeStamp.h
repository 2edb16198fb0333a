#pragma once

#include <chrono>
#include <string>

namespace palomir {

// The stamp every recording puts in its file names: "yyyy-MM-dd HH-mm-ss" on the 24-hour clock in
// the computer's time zone. The channels of one take share one stamp, so a take's files sort
// together and are told apart from the next take's.
class TakeStamp {
public:
    using Instant = std::chrono::system_clock::time_point;

    // The stamp of `instant`; the time zone (TZ) is read afresh. Empty only when the system cannot
    // break the instant down into a local date.
    static std::string text(Instant instant);

    // The stamp of the current time.
    static std::string now();
};

} // namespace palomir
