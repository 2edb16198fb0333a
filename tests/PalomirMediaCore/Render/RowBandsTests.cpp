#include "Render/RowBands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace palomir {
namespace {

// Shared from the first band, as a run of at least the threshold is.
constexpr std::chrono::nanoseconds kShareAtOnce{0};

TEST(RowBands, EveryRowRunsOnceOnThreadsOfItsOwnNumbering)
{
    for (unsigned threads : {1u, 3u, 8u}) {
        RowBands bands(threads, kShareAtOnce);
        ASSERT_EQ(bands.threadCount(), threads);
        for (std::uint32_t rows : {0u, 1u, 16u, 17u, 1080u}) {
            std::vector<std::atomic<int>> visits(rows);
            std::atomic<bool> threadInRange{true};
            auto work = [&](unsigned thread, std::uint32_t first, std::uint32_t end) {
                if (thread >= threads)
                    threadInRange = false;
                for (std::uint32_t y = first; y < end; ++y)
                    ++visits[y];
            };
            for (int run = 0; run < 3; ++run)
                bands.run(rows, work);
            for (std::uint32_t y = 0; y < rows; ++y)
                ASSERT_EQ(visits[y], 3) << threads << " threads, row " << y << " of " << rows;
            EXPECT_TRUE(threadInRange);
        }
    }
}

// Each thread starts on a share of rows of its own, the same every run, so the rows it draws stay in
// its own cache from frame to frame; the bands of a thread held up go to the others, from the end.
TEST(RowBands, EachThreadStartsOnItsOwnShareAndAHeldThreadsShareGoesToTheOthers)
{
    constexpr std::uint32_t kRows = 1080;
    constexpr std::uint32_t kBands = (kRows + RowBands::kRowsPerBand - 1) / RowBands::kRowsPerBand;
    for (unsigned threads : {2u, 4u}) {
        RowBands bands(threads, kShareAtOnce);
        for (int run = 0; run < 3; ++run) {
            std::vector<std::atomic<int>> visits(kRows);
            std::vector<std::vector<std::uint32_t>> firstRows(threads);
            std::atomic<unsigned> started{0};
            std::atomic<std::uint32_t> rowsDone{0};
            // Thread 0 waits for every worker to take its first band; each worker then holds that
            // band until thread 0 has drawn all the others.
            auto work = [&](unsigned thread, std::uint32_t first, std::uint32_t end) {
                firstRows[thread].push_back(first);
                if (firstRows[thread].size() == 1) {
                    ++started;
                    if (thread == 0)
                        while (started < threads)
                            std::this_thread::yield();
                    else
                        while (rowsDone < kRows - (threads - 1) * RowBands::kRowsPerBand)
                            std::this_thread::yield();
                }
                for (std::uint32_t y = first; y < end; ++y)
                    ++visits[y];
                rowsDone += end - first;
            };
            bands.run(kRows, work);
            for (std::uint32_t y = 0; y < kRows; ++y)
                ASSERT_EQ(visits[y], 1) << threads << " threads, row " << y;
            for (unsigned thread = 1; thread < threads; ++thread)
                EXPECT_EQ(firstRows[thread],
                          std::vector<std::uint32_t> {kBands * thread / threads * RowBands::kRowsPerBand})
                    << threads << " threads, thread " << thread << ", run " << run;
            EXPECT_EQ(firstRows[0].front(), 0u);
        }
    }
}

// The calling thread draws a run alone while the pace of its bands says the whole run is short of
// the threshold, and wakes the others once it is not.
TEST(RowBands, AShortRunStaysOnTheCallingThreadAndALongOneIsShared)
{
    constexpr std::uint32_t kRows = 1080;
    // Each band lasts long enough (50 µs, 3.4 ms a run) for a woken worker to take some.
    RowBands alone(2, std::chrono::hours(1));
    for (int run = 0; run < 3; ++run) {
        std::atomic<std::uint32_t> rows{0};
        std::atomic<bool> callerOnly{true};
        auto work = [&](unsigned thread, std::uint32_t first, std::uint32_t end) {
            if (thread != 0)
                callerOnly = false;
            const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
            while (std::chrono::steady_clock::now() < until) {
            }
            rows += end - first;
        };
        alone.run(kRows, work);
        EXPECT_EQ(rows, kRows);
        EXPECT_TRUE(callerOnly) << "run " << run;
    }

    // The first band alone takes longer than the whole run may; the caller's next band then waits
    // (within a bound) for a worker to draw one.
    RowBands shared(2, std::chrono::milliseconds(1));
    std::atomic<std::uint32_t> rows{0};
    std::atomic<bool> workerDrew{false};
    bool waitedInVain = false;
    auto work = [&](unsigned thread, std::uint32_t first, std::uint32_t end) {
        if (thread != 0)
            workerDrew = true;
        if (first == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        } else if (thread == 0 && !workerDrew) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!workerDrew && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            waitedInVain = !workerDrew;
        }
        rows += end - first;
    };
    shared.run(kRows, work);
    EXPECT_EQ(rows, kRows);
    EXPECT_FALSE(waitedInVain);
}

} // namespace
} // namespace palomir
