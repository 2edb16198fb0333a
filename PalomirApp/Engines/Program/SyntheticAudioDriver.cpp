#include "Engines/Program/SyntheticAudioDriver.h"

#include "Support/ThreadName.h"

#include <cerrno>
#include <ctime>

namespace palomir {

namespace {

std::uint64_t syntheticAudioDriverHostTime(SyntheticAudioDriver::Instant instant)
{
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(instant.time_since_epoch()).count());
}

} // namespace

SyntheticAudioDriver::Timing SyntheticAudioDriver::monotonicTiming()
{
    // steady_clock is CLOCK_MONOTONIC here, so its time points are the absolute deadlines the
    // sleep takes.
    return {
        [] { return std::chrono::steady_clock::now(); },
        [](Instant deadline, std::stop_token) {
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count();
            timespec when {};
            when.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
            when.tv_nsec = static_cast<long>(ns % 1'000'000'000);
            // A signal ends the sleep early; the loop then simply looks at the clock again.
            ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &when, nullptr);
        },
    };
}

SyntheticAudioDriver::SyntheticAudioDriver(Timing timing, Deliver deliver)
    : timing_(std::move(timing)), deliver_(std::move(deliver)), thread_([this](std::stop_token stop) { run(stop); })
{
}

void SyntheticAudioDriver::run(std::stop_token stop)
{
    ThreadName::setCurrent("palomir audio");
    Instant start = timing_.now();
    std::int64_t index = 0;
    std::int64_t sampleTime = 0;
    while (!stop.stop_requested()) {
        const Instant deadline = start + index * kPeriod;
        const Instant now = timing_.now();
        if (now < deadline) {
            timing_.sleepUntil(deadline, stop);
            continue;
        }
        if (now - deadline > kCatchUpLimit) {
            start = now;
            index = 0;
            resynchronisations_.fetch_add(1);
        }
        // A buffer that cannot be made is skipped: the schedule moves on, the sample count does not.
        if (produce(sampleTime))
            sampleTime += kFrames;
        ++index;
    }
}

bool SyntheticAudioDriver::produce(std::int64_t sampleTime)
{
    const PCMBufferRef buffer = PCMBuffer::makeFloat(kSampleRate, kChannels, kFrames);
    if (!buffer)
        return false;
    buffer->setFrameLength(kFrames);
    deliver_(buffer, AudioTime {syntheticAudioDriverHostTime(timing_.now()), sampleTime, kSampleRate});
    return true;
}

} // namespace palomir
