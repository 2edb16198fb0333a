// The synthetic programme audio driver on the real clock for 120 s (PALOMIR_BENCH_SECONDS to
// change), beside a naive driver running at the same time that sleeps one period after each buffer.
// Figures: the interval jitter (standard deviation of the intervals against 21.333 ms), the worst
// interval, the ratio of samples delivered to wall-clock time, and resynchronisations. Goal: the
// ratio within 1 ± 0.0002 (less than one buffer of drift in two minutes) with no resynchronisation
// on an idle machine.
#include "Engines/Program/SyntheticAudioDriver.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace palomir;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kPeriodSeconds = SyntheticAudioDriver::kFrames / SyntheticAudioDriver::kSampleRate;

double benchSeconds()
{
    const char* text = std::getenv("PALOMIR_BENCH_SECONDS");
    return text ? std::max(1.0, std::atof(text)) : 120.0;
}

struct Pacing {
    double jitterMs = 0;
    double worstIntervalMs = 0;
    double rateRatio = 0;
};

// Intervals against the nominal period, and the samples the arrivals carried against the time they
// took.
Pacing measure(const std::vector<Clock::time_point>& arrivals)
{
    Pacing pacing;
    if (arrivals.size() < 2)
        return pacing;
    double squares = 0;
    for (std::size_t i = 1; i < arrivals.size(); ++i) {
        const double interval = std::chrono::duration<double>(arrivals[i] - arrivals[i - 1]).count();
        squares += (interval - kPeriodSeconds) * (interval - kPeriodSeconds);
        pacing.worstIntervalMs = std::max(pacing.worstIntervalMs, interval * 1e3);
    }
    const double intervals = static_cast<double>(arrivals.size() - 1);
    pacing.jitterMs = std::sqrt(squares / intervals) * 1e3;
    const double wall = std::chrono::duration<double>(arrivals.back() - arrivals.front()).count();
    pacing.rateRatio = intervals * kPeriodSeconds / wall;
    return pacing;
}

// What a driver without a schedule does: a buffer, then one period's sleep.
void naiveDriver(std::stop_token stop, std::vector<Clock::time_point>& arrivals)
{
    while (!stop.stop_requested()) {
        const PCMBufferRef buffer = PCMBuffer::makeFloat(
            SyntheticAudioDriver::kSampleRate, SyntheticAudioDriver::kChannels, SyntheticAudioDriver::kFrames);
        benchmark::DoNotOptimize(buffer);
        arrivals.push_back(Clock::now());
        std::this_thread::sleep_for(SyntheticAudioDriver::kPeriod);
    }
}

void SyntheticDriverPacing(benchmark::State& state)
{
    const double seconds = benchSeconds();
    const auto expected = static_cast<std::size_t>(seconds / kPeriodSeconds) + 16;
    std::vector<Clock::time_point> ours;
    std::vector<Clock::time_point> naive;
    ours.reserve(expected);
    naive.reserve(expected);
    std::uint64_t resynchronisations = 0;
    for (auto _ : state) {
        ours.clear();
        naive.clear();
        const auto start = Clock::now();
        {
            std::jthread baseline([&](std::stop_token stop) { naiveDriver(stop, naive); });
            SyntheticAudioDriver driver(SyntheticAudioDriver::monotonicTiming(),
                                        [&](const PCMBufferRef&, const AudioTime&) { ours.push_back(Clock::now()); });
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
            resynchronisations = driver.resynchronisations();
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    const Pacing driver = measure(ours);
    const Pacing baseline = measure(naive);
    state.counters["buffers"] = static_cast<double>(ours.size());
    state.counters["jitter_ms"] = driver.jitterMs;
    state.counters["worst_interval_ms"] = driver.worstIntervalMs;
    state.counters["rate_ratio"] = driver.rateRatio;
    state.counters["drift_ppm"] = (driver.rateRatio - 1) * 1e6;
    state.counters["resyncs"] = static_cast<double>(resynchronisations);
    state.counters["naive_jitter_ms"] = baseline.jitterMs;
    state.counters["naive_rate_ratio"] = baseline.rateRatio;
    state.counters["naive_drift_ppm"] = (baseline.rateRatio - 1) * 1e6;
}

} // namespace

BENCHMARK(SyntheticDriverPacing)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_MAIN();
