#include "Router/VideohubBlockReader.h"
#include "TestSupport/ThreadCPUTime.h"

#include <gtest/gtest.h>

#include <map>

using namespace palomir;
using namespace std::chrono_literals;

TEST(VideohubBlockReader, BlocksAreFoundWhereverTheDeliveriesSplitThem)
{
    const std::string stream = "INPUT LABELS:\n0 Cam A\n\nOUTPUT LABELS:\n1 Rec 2\n\nVIDEO OUTPUT ROUTING:\n1 0\n\n";
    for (std::size_t size : {1u, 2u, 3u, 7u, 64u}) {
        SCOPED_TRACE(size);
        VideohubBlockReader reader;
        VideohubState state;
        for (std::size_t at = 0; at < stream.size(); at += size)
            ASSERT_TRUE(reader.ingest(std::string_view(stream).substr(at, size), state));
        EXPECT_EQ(state.inputLabel(0), "Cam A");
        EXPECT_EQ(state.outputLabel(1), "Rec 2");
        EXPECT_EQ(state.routing, (std::map<std::int64_t, std::int64_t> {{1, 0}}));
    }
}

// A router that never ends a block, a byte at a time, costs time in proportion to its bytes (each
// byte searched once) up to the bound, where it is refused.
TEST(VideohubBlockReader, AnUnendedBlockByteByByteIsSearchedOnceAndRefusedAtTheBound)
{
    VideohubBlockReader reader;
    VideohubState state;
    const auto started = test::threadCPUTime();
    bool accepted = true;
    for (std::size_t sent = 0; sent < VideohubBlockReader::kMaxBufferedBytes; ++sent)
        accepted = reader.ingest("x", state) && accepted;
    EXPECT_LT(test::threadCPUTime() - started, 1s);
    EXPECT_TRUE(accepted);
    EXPECT_FALSE(reader.ingest("x", state));
    EXPECT_TRUE(reader.ingest("INPUT LABELS:\n3 Cam D\n\n", state));
    EXPECT_EQ(state.inputLabel(3), "Cam D");
}
