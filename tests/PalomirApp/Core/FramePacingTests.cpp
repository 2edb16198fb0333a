// The programme frame loop's schedule in virtual time: when frames fall due, what a late wake-up
// carries, and changes of rate.
#include "Core/FramePacing.h"
#include "Scheduling/ManualMainThreadScheduler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace palomir {
namespace {

using namespace std::chrono_literals;
using Instant = MainThreadScheduler::Instant;

// The manual clock, with a lateness a test adds to the next wake-up it hands out, as a loaded
// machine would.
class LateScheduler final : public MainThreadScheduler {
public:
    Instant now() const override { return clock.now(); }
    ScheduledWork after(std::chrono::nanoseconds delay, std::function<void()> work) override
    {
        return clock.after(delay + std::exchange(nextLateness, 0ns), std::move(work));
    }
    ScheduledWork every(std::chrono::nanoseconds interval, std::function<void()> work) override
    {
        return clock.every(interval, std::move(work));
    }
    void after(std::chrono::milliseconds delay, QObject* context, std::function<void()> work) override
    {
        clock.after(delay, context, std::move(work));
    }

    ManualMainThreadScheduler clock;
    std::chrono::nanoseconds nextLateness {};
};

struct Tick {
    std::chrono::nanoseconds at; // since the pacing started
    std::int64_t periods;
    bool operator==(const Tick&) const = default;
};

class FramePacingTest : public ::testing::Test {
protected:
    void start() { origin_ = scheduler_.now(), pacing_.start(); }
    std::chrono::nanoseconds sinceStart() const { return scheduler_.now() - origin_; }

    LateScheduler scheduler_;
    double rate_ = 25;
    std::vector<Tick> ticks_;
    std::function<void()> onTick_ = [] {};
    FramePacing pacing_ {scheduler_, [this] { return rate_; }, [this](std::int64_t periods) {
                             ticks_.push_back({sinceStart(), periods});
                             onTick_();
                         }};
    Instant origin_;
};

// A frame made by another clock (the stream's pump taking over) carries the periods since this
// schedule's last frame, however late the main thread comes to it.
TEST_F(FramePacingTest, AFrameMadeElsewhereCarriesThePeriodsSinceTheLastFrame)
{
    EXPECT_EQ(pacing_.periodsSinceLastFrame(), 1) << "not running";
    start();
    scheduler_.clock.advance(0ns);
    // The wake-up after the frame at 40 ms comes 300 ms late.
    scheduler_.nextLateness = 300ms;
    scheduler_.clock.advance(40ms);
    ASSERT_EQ(ticks_.size(), 2u);
    const struct {
        std::chrono::nanoseconds at;
        std::int64_t periods;
    } cases[] = {{40ms, 1}, {79ms, 1}, {80ms, 1}, {120ms, 2}, {339ms, 7}};
    for (const auto& row : cases) {
        scheduler_.clock.advance(row.at - sinceStart());
        ASSERT_EQ(ticks_.size(), 2u) << "the late wake-up has not come";
        EXPECT_EQ(pacing_.periodsSinceLastFrame(), row.periods) << row.at.count();
    }
    pacing_.stop();
    EXPECT_EQ(pacing_.periodsSinceLastFrame(), 1) << "stopped";
}

TEST_F(FramePacingTest, FirstFrameAtOnceThenOnePerPeriod)
{
    for (double rate : {25.0, 50.0}) {
        ticks_.clear();
        rate_ = rate;
        start();
        scheduler_.clock.advance(0ns);
        ASSERT_EQ(ticks_, (std::vector<Tick> {{0ns, 1}})) << rate;
        const auto period = std::chrono::duration_cast<std::chrono::nanoseconds>(FramePacing::period(rate));
        scheduler_.clock.advance(period - 1ns);
        EXPECT_EQ(ticks_.size(), 1u) << rate;
        scheduler_.clock.advance(1ns);
        EXPECT_EQ(ticks_, (std::vector<Tick> {{0ns, 1}, {period, 1}})) << rate;
        // A second start while running changes nothing.
        pacing_.start();
        scheduler_.clock.advance(0ns);
        EXPECT_EQ(ticks_.size(), 2u) << rate;
        pacing_.stop();
        scheduler_.clock.advance(1s);
        EXPECT_EQ(ticks_.size(), 2u) << rate;
    }
}

TEST_F(FramePacingTest, RatesUpToOneTickOncePerSecond)
{
    for (double rate : {0.0, 0.5, 1.0, -3.0, std::nan("")}) {
        ticks_.clear();
        rate_ = rate;
        start();
        scheduler_.clock.advance(2500ms);
        EXPECT_EQ(ticks_, (std::vector<Tick> {{0s, 1}, {1s, 1}, {2s, 1}})) << rate;
        pacing_.stop();
    }
}

// Frame 3 is due at 120 ms; waking 2.5 periods after that gives one frame that stands for frames 3,
// 4 and 5 (3 periods, so the periods carried keep up with the time gone by), and frame 6 comes at
// its own deadline. Frame 7, due at 280 ms, waking 1.5 periods late gives 1 period, and
// frame 8 (due at 320 ms) follows at once.
TEST_F(FramePacingTest, LateWakeUpsFoldIntoOneFrame)
{
    onTick_ = [this] {
        if (ticks_.size() == 3)
            scheduler_.nextLateness = 100ms;
        if (ticks_.size() == 5)
            scheduler_.nextLateness = 60ms;
    };
    start();
    scheduler_.clock.advance(360ms);
    EXPECT_EQ(ticks_, (std::vector<Tick> {{0ms, 1}, {40ms, 1}, {80ms, 1}, {220ms, 3}, {240ms, 1}, {340ms, 1},
                                          {340ms, 1}, {360ms, 1}}));
    // Frames 0 … 9 in all: late frames shorten nothing.
    std::int64_t carried = 0;
    for (const Tick& tick : ticks_)
        carried += tick.periods;
    EXPECT_EQ(carried, 10);
    pacing_.stop();
}

// A frame that does nothing (the stream's pump makes the frames meanwhile) still moves the
// schedule: when frames are made again they come one per period, without a burst.
TEST_F(FramePacingTest, IdleFramesKeepTheScheduleWithoutABurst)
{
    start();
    scheduler_.clock.advance(10s);
    ticks_.clear();
    scheduler_.clock.advance(200ms);
    ASSERT_EQ(ticks_.size(), 5u);
    for (const Tick& tick : ticks_)
        EXPECT_EQ(tick.periods, 1);
    EXPECT_EQ(ticks_.front().at, 10040ms);
    pacing_.stop();
}

// Go-live and programme recording take the camera's rate while the loop runs, here after 10,000
// frames: the schedule starts afresh at the new rate, neither freezing nor carrying a pile of
// periods in one frame.
TEST_F(FramePacingTest, ChangesOfRateNeitherFreezeNorBurst)
{
    for (double next : {23.976, 50.0, 25.0}) {
        ticks_.clear();
        rate_ = 25;
        start();
        scheduler_.clock.advance(400s - 1ns); // frames 0 … 9,999
        ASSERT_EQ(ticks_.size(), 10'000u) << next;
        rate_ = next;
        ticks_.clear();
        scheduler_.clock.advance(1001ms);
        // The frame already due at 400 s, then one per new period.
        EXPECT_EQ(ticks_.size(), static_cast<std::size_t>(std::floor(next)) + 1) << next;
        for (const Tick& tick : ticks_)
            EXPECT_EQ(tick.periods, 1) << next;
        pacing_.stop();
    }
}

} // namespace
} // namespace palomir
