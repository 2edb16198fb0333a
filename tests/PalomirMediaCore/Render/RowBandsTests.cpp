#include "Render/RowBands.h"

#include <gtest/gtest.h>

#include <atomic>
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

} // namespace
} // namespace palomir
