#include "Render/RowBands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace palomir {
namespace {

TEST(RowBands, EveryRowRunsOnceOnThreadsOfItsOwnNumbering)
{
    for (unsigned threads : {1u, 3u, 8u}) {
        RowBands bands(threads);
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
        RowBands bands(threads);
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

} // namespace
} // namespace palomir
