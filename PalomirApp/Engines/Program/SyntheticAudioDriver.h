#pragma once

#include "Audio/AudioTime.h"
#include "Audio/PCMBuffer.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <thread>

namespace palomir {

// Programme sound when no input device runs: a thread that makes a silent 48 kHz stereo buffer of
// 1024 frames every 21,333,333 ns against an absolute schedule on the monotonic clock, so waking late
// never accumulates drift. Up to half a second behind it delivers the due buffers back to back;
// further behind it starts a fresh schedule instead of a burst. Sample times run on regardless.
// The thread lives as long as the object.
class SyntheticAudioDriver {
public:
    using Instant = std::chrono::steady_clock::time_point;
    // Fills and hands on one buffer, on the driver's thread.
    using Deliver = std::function<void(const PCMBufferRef&, const AudioTime&)>;

    // Where the thread reads the time and how it waits: the monotonic clock and an absolute
    // clock_nanosleep in production, a hand-moved clock in tests. `sleepUntil` may end early.
    struct Timing {
        std::function<Instant()> now;
        std::function<void(Instant deadline, std::stop_token stop)> sleepUntil;
    };

    static constexpr double kSampleRate = 48000;
    static constexpr int kChannels = 2;
    static constexpr std::uint32_t kFrames = 1024;
    static constexpr std::chrono::nanoseconds kPeriod {static_cast<std::int64_t>(kFrames / kSampleRate * 1e9)};
    // Further behind than this, the schedule starts afresh.
    static constexpr std::chrono::nanoseconds kCatchUpLimit {500'000'000};

    static Timing monotonicTiming();

    // Starts the thread; the first buffer is due at once.
    SyntheticAudioDriver(Timing timing, Deliver deliver);
    SyntheticAudioDriver(const SyntheticAudioDriver&) = delete;
    SyntheticAudioDriver& operator=(const SyntheticAudioDriver&) = delete;

    // How often the schedule started afresh.
    std::uint64_t resynchronisations() const { return resynchronisations_.load(); }

private:
    void run(std::stop_token stop);
    bool produce(std::int64_t sampleTime);

    Timing timing_;
    Deliver deliver_;
    std::atomic<std::uint64_t> resynchronisations_ {0};
    // Last, so it stops and joins before anything it reads goes.
    std::jthread thread_;
};

} // namespace palomir
