/*
 * Checks when a synthetic audio driver delivers its buffers, first against a clock moved by hand
 * and then against the real one. DriverHarness hands the driver its clock, its sleep and its
 * delivery callback, and keeps the first 60 deliveries. One mutex covers the clock and the list,
 * because the test polls the count while the driver delivers. Each host time is compared, to the
 * nanosecond, with a schedule worked out from the start and the hold-up. The last test measures
 * real arrivals and so allows a tolerance.
 */
#include "Engines/Program/SyntheticAudioDriver.h"

#include "TestSupport/WaitFor.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

using namespace palomir;
using namespace std::chrono_literals;
using Instant = SyntheticAudioDriver::Instant;
using std::chrono::nanoseconds;

namespace {

constexpr nanoseconds kPeriod = SyntheticAudioDriver::kPeriod;
const Instant kStart {std::chrono::seconds(1000)};

struct Delivered {
    Instant host;
    std::int64_t sampleTime = 0;
    std::uint32_t frames = 0;
    int channels = 0;
    double rate = 0;
};

// A hand-moved clock: every sleep ends exactly at its deadline, and a delivery may hold the driver
// up by moving the clock on before it returns.
class DriverHarness {
public:
    DriverHarness(std::size_t holdUpAt, nanoseconds holdUp) : holdUpAt_(holdUpAt), holdUp_(holdUp) {}

    SyntheticAudioDriver::Timing timing()
    {
        // Both callbacks point back at this harness, so it must outlive the driver; run() sees to
        // that by keeping the driver in an inner block.
        return {[this] {
                    std::lock_guard guard(lock_);
                    return now_;
                },
                [this](Instant deadline, std::stop_token) {
                    std::lock_guard guard(lock_);
                    // After a hold-up the clock may already stand past the deadline; taking the
                    // deadline alone would turn it back and hide the delay.
                    now_ = std::max(now_, deadline);
                }};
    }

    SyntheticAudioDriver::Deliver deliver()
    {
        return [this](const PCMBufferRef& buffer, const AudioTime& time) {
            std::lock_guard guard(lock_);
            if (delivered_.size() == kKept)
                return;
            delivered_.push_back({Instant(nanoseconds(time.hostTime)), time.sampleTime, buffer->frameLength(),
                                  buffer->channelCount(), time.sampleRate});
            // Tested after the push, so index 5 matches a size of 6. That delivery keeps its
            // punctual host time, and the delay shows from the next one on.
            if (delivered_.size() == holdUpAt_ + 1)
                now_ += holdUp_;
        };
    }

    std::vector<Delivered> run()
    {
        {
            SyntheticAudioDriver driver(timing(), deliver());
            // The wait polls count(), which takes lock_, so the lock must not be held here: one
            // thread cannot lock a std::mutex twice.
            EXPECT_TRUE(test::waitFor([&] { return count() == kKept; }, 5000ms));
            resynchronisations_ = driver.resynchronisations();
        }
        std::lock_guard guard(lock_);
        return delivered_;
    }

    std::uint64_t resynchronisations() const { return resynchronisations_; }

private:
    static constexpr std::size_t kKept = 60;

    std::size_t count()
    {
        std::lock_guard guard(lock_);
        return delivered_.size();
    }

    std::mutex lock_;
    Instant now_ = kStart;
    std::vector<Delivered> delivered_;
    std::size_t holdUpAt_;
    nanoseconds holdUp_;
    std::uint64_t resynchronisations_ = 0;
};

} // namespace

TEST(SyntheticAudioDriver, PeriodIsTheTruncatedLengthOfTenTwentyFourFramesAtFortyEightKilohertz)
{
    EXPECT_EQ(kPeriod.count(), 21'333'333);
}

TEST(SyntheticAudioDriver, HoldUpsCatchUpWithinHalfASecondAndResynchroniseBeyond)
{
    constexpr std::size_t kHeldAt = 5;
    const Instant heldUntil300 = kStart + kHeldAt * kPeriod + 300ms;
    const Instant heldUntil600 = kStart + kHeldAt * kPeriod + 600ms;
    const struct {
        const char* what;
        nanoseconds holdUp;
        std::function<Instant(std::int64_t)> expectedHost;
        std::uint64_t resynchronisations;
    } cases[] = {
        {"no hold-up", 0ns, [](std::int64_t i) { return kStart + i * kPeriod; }, 0},
        // Buffers 6…19 fell due during the hold-up and come back to back; 20 is on the old schedule.
        {"0.3 s hold-up", 300ms,
         [&](std::int64_t i) {
             // Buffer 19 is due 405.3 ms after the start, before the hold-up ends at 406.7 ms, so
             // it is expected at that end; buffer 20, due at 426.7 ms, keeps its place.
             return i > 5 && kStart + i * kPeriod < heldUntil300 ? heldUntil300 : kStart + i * kPeriod;
         },
         0},
        // A fresh schedule from the moment the driver got going again; no burst.
        {"0.6 s hold-up", 600ms,
         [&](std::int64_t i) { return i <= 5 ? kStart + i * kPeriod : heldUntil600 + (i - 6) * kPeriod; }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DriverHarness harness(kHeldAt, c.holdUp);
        const std::vector<Delivered> delivered = harness.run();
        ASSERT_EQ(delivered.size(), 60u);
        for (std::size_t i = 0; i < delivered.size(); ++i) {
            SCOPED_TRACE(i);
            const auto index = static_cast<std::int64_t>(i);
            // Sample times run on without a gap even where the schedule restarts: buffer 6 begins
            // at sample 6144 in every case.
            EXPECT_EQ(delivered[i].sampleTime, index * 1024);
            EXPECT_EQ(delivered[i].frames, 1024u);
            EXPECT_EQ(delivered[i].channels, 2);
            EXPECT_EQ(delivered[i].rate, 48000);
            EXPECT_EQ((delivered[i].host - c.expectedHost(index)).count(), 0);
        }
        EXPECT_EQ(harness.resynchronisations(), c.resynchronisations);
    }
}

TEST(SyntheticAudioDriver, RealClockDeliversOneHundredBuffersInTheirTime)
{
    std::mutex lock;
    std::vector<std::chrono::steady_clock::time_point> arrivals;
    {
        SyntheticAudioDriver driver(SyntheticAudioDriver::monotonicTiming(),
                                    [&](const PCMBufferRef&, const AudioTime&) {
                                        std::lock_guard guard(lock);
                                        arrivals.push_back(std::chrono::steady_clock::now());
                                    });
        ASSERT_TRUE(test::waitFor(
            [&] {
                std::lock_guard guard(lock);
                return arrivals.size() > 100;
            },
            10'000ms));
    }
    // Arrivals 0 and 100 lie 100 periods apart, 100 × 21.333 ms = 2.1333 s; the 5 % allows about
    // 0.107 s either way.
    const double seconds = std::chrono::duration<double>(arrivals[100] - arrivals[0]).count();
    EXPECT_NEAR(seconds, 2.1333, 2.1333 * 0.05);
}
