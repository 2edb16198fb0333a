/*
 * Pins the edge cases of small support helpers: natural ordering of names, shortening of thread
 * names, file reading and writing, and JSON parsing within bounds. The tests share no state, and
 * those that touch files work inside a temporary home of their own.
 */
#include "Support/FileUtil.h"
#include "Support/JSONValue.h"
#include "Support/NaturalCompare.h"
#include "Support/ThreadName.h"
#include "TestSupport/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <thread>
#include <unistd.h>

using namespace palomir;

namespace {

TEST(NaturalCompare, DigitsByValueLettersWithoutCase)
{
    std::vector<std::string> names = {"cam 10", "Cam 2", "cam 1", "Camera", "cam 002b", "cam 2a", "", "B", "a"};
    std::stable_sort(names.begin(), names.end(), NaturalCompare::less);
    // "cam 002b" sorts as number 2 followed by b, so it lands after "cam 2a" and before "cam 10".
    // "Camera" comes last because a space sorts before the letter e.
    EXPECT_EQ(names, (std::vector<std::string>{"", "a", "B", "cam 1", "Cam 2", "cam 2a", "cam 002b", "cam 10", "Camera"}));
    // Both numbers are too large for a 64-bit integer, so the digits must be compared without
    // converting them to one.
    EXPECT_EQ(NaturalCompare::compare("PTZ 99999999999999999999999", "PTZ 100000000000000000000000"), -1);
    EXPECT_EQ(NaturalCompare::compare("AW-UE150", "aw-ue150"), 0);
}

TEST(ThreadName, CompactFormKeepsFifteenBytesAndWholeCharacters)
{
    EXPECT_EQ(ThreadName::compact("udp9910 atem"), "udp9910 atem");
    // "tcp46321" is 8 bytes, the space 1 and "Stream" 6, which makes exactly 15. Linux allows a
    // thread name 15 bytes and a terminating zero.
    EXPECT_EQ(ThreadName::compact("tcp46321 Stream Deck"), "tcp46321 Stream");
    EXPECT_EQ(ThreadName::compact("tcp9990 Vidéohub"), "tcp9990 Vidéoh"); // é is two bytes
    // The first 14 letters fit, but the two bytes of é would end at byte 16, so the whole
    // character goes and 14 bytes remain.
    EXPECT_EQ(ThreadName::compact("abcdefghijklmné"), "abcdefghijklmn");

    // Runs on a thread of its own so that the test runner's thread keeps its name.
    std::thread([] {
        ThreadName::setCurrent("tcp46321 Stream Deck");
        EXPECT_EQ(ThreadName::current(), "tcp46321 Stream");
    }).join();
}

TEST(FileUtil, AtomicWriteReplacesWholeAndExclusiveCreateNeverOverwrites)
{
    test::TempHome home;
    auto file = home.root() / "take.mov";
    ASSERT_TRUE(FileUtil::atomicWrite(file, "first"));
    ASSERT_TRUE(FileUtil::atomicWrite(file, "second"));
    EXPECT_EQ(FileUtil::readFile(file), "second");
    // The exact count also shows that two atomic writes left no temporary file beside the target.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.root()), {}), 3); // take.mov, runtime/, tmp/

    EXPECT_FALSE(FileUtil::createExclusive(file).valid());
    EXPECT_EQ(FileUtil::readFile(file), "second");
    auto fresh = FileUtil::createExclusive(home.root() / "take-2.mov");
    ASSERT_TRUE(fresh.valid());
    EXPECT_EQ(::write(fresh.get(), "x", 1), 1);

    // Missing parent folders are not created; the write just fails.
    EXPECT_FALSE(FileUtil::atomicWrite(home.root() / "missing/folder/file", "x"));
}

TEST(FileUtil, ReadLimitsAndTail)
{
    test::TempHome home;
    auto file = home.root() / "log";
    // The unnamed stream closes at the end of this statement, so the bytes are in the file before
    // the first read.
    std::ofstream(file) << "0123456789";
    EXPECT_EQ(FileUtil::readFile(file, 10), "0123456789");
    // The limit is inclusive, and a file past it yields nothing instead of its first 9 bytes.
    // readTail differs: it returns whatever is there when asked for more.
    EXPECT_EQ(FileUtil::readFile(file, 9), std::nullopt);
    EXPECT_EQ(FileUtil::readTail(file, 3), "789");
    EXPECT_EQ(FileUtil::readTail(file, 30), "0123456789");
    EXPECT_EQ(FileUtil::readFile(home.root() / "absent"), std::nullopt);
    EXPECT_EQ(FileUtil::readFile(home.root()), std::nullopt); // a folder is not a file

    EXPECT_TRUE(FileUtil::ensureDirectory(home.root() / "a/b/c"));
    EXPECT_FALSE(FileUtil::ensureDirectory(file / "below-a-file"));
}

// Text from outside is parsed only within bounds: nesting is counted outside strings, and text
// past the depth or size bound reads as not JSON.
TEST(JSONValue, ParsesOnlyWithinTheDepthAndSizeBounds)
{
    const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // If the escaped quote were taken for the end of the string, the 500 braces after it would be
    // counted as nesting.
    const std::string bracketsInAString = "[\"" + std::string(500, '[') + "\\\"" + std::string(500, '{') + "\"]";
    struct Case {
        const char* name;
        std::string text;
        bool parsed;
    };
    // The oversized text is 4 bytes past the bound: kMaxTextBytes characters plus two brackets and
    // two quotes.
    const Case cases[] = {
        {"at the depth bound", nested(JSONValue::kMaxDepth), true},
        {"one level deeper", nested(JSONValue::kMaxDepth + 1), false},
        {"objects count as levels",
         std::string(JSONValue::kMaxDepth, '[') + "{}" + std::string(JSONValue::kMaxDepth, ']'), false},
        {"brackets in a string, after an escaped quote", bracketsInAString, true},
        {"larger than the size bound", "[\"" + std::string(JSONValue::kMaxTextBytes, 'x') + "\"]", false},
        {"not JSON", "[1,", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A refusal is a discarded value, not an exception, so text past a bound and broken syntax
        // look the same to the caller.
        EXPECT_EQ(!JSONValue::parse(c.text).is_discarded(), c.parsed);
    }
}

} // namespace
