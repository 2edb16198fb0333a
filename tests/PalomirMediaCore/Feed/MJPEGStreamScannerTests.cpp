/*
 * Feeds byte streams to the scanner in various cuts and compares the pictures it hands back with
 * those put in. One scanner keeps its state between deliveries, so a picture or marker may span
 * several of them. The later tests cover the buffer limit and the cost of data that holds no
 * picture.
 */
#include "Feed/MJPEGStreamScanner.h"
#include "TestSupport/ThreadCPUTime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace palomir {
namespace {

std::vector<std::string> feed(const std::vector<std::string>& deliveries, MJPEGStreamScanner& scanner)
{
    std::vector<std::string> pictures;
    // Each picture is copied into a string inside the callback, so the result does not depend on
    // the scanner's buffer afterwards.
    for (const auto& delivery : deliveries)
        scanner.append({reinterpret_cast<const std::uint8_t*>(delivery.data()), delivery.size()},
                       [&](std::span<const std::uint8_t> p) { pictures.emplace_back(p.begin(), p.end()); });
    return pictures;
}

// The literals are split because a hex escape takes in every hex digit after it, and 'a' and 'b'
// are hex digits.
const std::string kA = "\xFF\xD8\xFF\xE0" "aaaa" "\xFF\xD9";
// The lone 0xFF before 'b' is picture data: only 0xFF followed by 0xD9 may end the picture.
const std::string kB = "\xFF\xD8\xFF\xE1" "bb\xFF" "b" "\xFF\xD9";
const std::string kPart = "--boundary\r\nContent-Type: image/jpeg\r\n\r\n";

TEST(MJPEGStreamScanner, CutsPicturesHoweverTheyAreDelivered)
{
    const struct {
        const char* name;
        std::vector<std::string> deliveries;
        std::vector<std::string> pictures;
    } cases[] = {
        {"one part", {kPart + kA + "\r\n"}, {kA}},
        {"two pictures in one delivery", {kPart + kA + "\r\n" + kPart + kB + "\r\n"}, {kA, kB}},
        {"start and end in different deliveries", {kPart + kA.substr(0, 6), kA.substr(6)}, {kA}},
        {"end marker split across deliveries", {kPart + kA.substr(0, kA.size() - 1), kA.substr(kA.size() - 1)}, {kA}},
        {"start marker split across deliveries", {kPart + "\xFF", kA.substr(1) + kPart + kB}, {kA, kB}},
        {"byte by byte", {}, {kA}},
        {"no start marker", {"\xFF\xD9 plain text \xFF\xD9"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto deliveries = c.deliveries;
        // An empty delivery list stands for the byte by byte case, which is built here as one-byte
        // strings.
        if (deliveries.empty())
            for (char byte : kPart + kA)
                deliveries.emplace_back(1, byte);
        MJPEGStreamScanner scanner;
        EXPECT_EQ(feed(deliveries, scanner), c.pictures);
    }
}

TEST(MJPEGStreamScanner, MoreThanFourMebibytesWithoutAPictureAreThrownAway)
{
    MJPEGStreamScanner scanner;
    const std::string chunk(1024 * 1024, 'x');
    // 3 + 3 x 1048576 + 1048573 bytes make exactly 4194304, so the unfinished picture fills the
    // buffer to its limit and is still kept.
    EXPECT_TRUE(feed({"\xFF\xD8\xFF", chunk, chunk, chunk, chunk.substr(3)}, scanner).empty());
    EXPECT_EQ(scanner.buffered(), MJPEGStreamScanner::kMaxBuffered);
    // One byte more passes the limit and empties the buffer, that byte included; the scanner must
    // then still find a new picture.
    EXPECT_TRUE(feed({"\xFF"}, scanner).empty());
    EXPECT_EQ(scanner.buffered(), 0u);
    EXPECT_EQ(feed({kA}, scanner), std::vector<std::string> {kA});
}

// A stream of junk, in small deliveries, costs time in proportion to its bytes (each searched once)
// and holds no memory beyond what could begin a start marker.
TEST(MJPEGStreamScanner, JunkIsSearchedOnceAndNotKept)
{
    using namespace std::chrono_literals;
    MJPEGStreamScanner scanner;
    const std::string delivery(64, 'x');
    std::size_t pictures = 0;
    std::size_t mostBuffered = 0;
    const auto started = test::threadCPUTime();
    // This sends 65536 deliveries of 64 bytes. Searching everything again on each one would read
    // about 137 billion bytes, far beyond the time allowed below.
    for (std::size_t sent = 0; sent < MJPEGStreamScanner::kMaxBuffered; sent += delivery.size()) {
        scanner.append({reinterpret_cast<const std::uint8_t*>(delivery.data()), delivery.size()},
                       [&](std::span<const std::uint8_t>) { ++pictures; });
        mostBuffered = std::max(mostBuffered, scanner.buffered());
    }
    EXPECT_LT(test::threadCPUTime() - started, 2s);
    EXPECT_EQ(pictures, 0u);
    // Two bytes are enough to hold an unfinished FF D8 FF.
    EXPECT_LE(mostBuffered, 2u);
    EXPECT_EQ(feed({kPart + kA}, scanner), std::vector<std::string> {kA});
}

} // namespace
} // namespace palomir
