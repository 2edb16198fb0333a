#pragma once

#include <chrono>
#include <cstdint>

namespace palomir {

// When a PCMBuffer's first frame sounded: host time on CLOCK_MONOTONIC in nanoseconds (0 = none),
// the position in the source's own sample count, and the rate that count runs at.
struct AudioTime {
    std::uint64_t hostTime = 0;
    std::int64_t sampleTime = 0;
    double sampleRate = 0;

    bool hasHostTime() const { return hostTime != 0; }
    // Now, on the clock host times count on.
    static std::uint64_t hostNow()
    {
        return std::uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count());
    }
    bool operator==(const AudioTime&) const = default;
};

} // namespace palomir
