/*
 * Checks the text of a panel log line, which codes are left out, and when the file is emptied. The
 * file tests follow one pattern: a temporary home is set up first, lines are recorded, drain() is
 * called and only then is the file read. Old content is simulated with runs of x, which makes it
 * easy to tell from log lines.
 */
#include "TestSupport/TempHome.h"
#include "Panels/ATEM/ATEMPanelLog.h"
#include "Support/FileUtil.h"
#include "System/PlatformPaths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

using namespace palomir;
using namespace palomir::test;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The log's place is settled once per process, at its first line; each case runs in its own
// process, so each may point it at a fresh home.
std::filesystem::path logFile()
{
    return PlatformPaths::logs() / ATEMPanelLog::fileName;
}

void fill(const std::filesystem::path& file, std::size_t bytes)
{
    // The folder has to exist because an output stream does not create it. Appending lets a test
    // grow a log that already holds lines.
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out << std::string(bytes, 'x');
}

TEST(ATEMPanelLog, LineHoldsStampCodeAndHexBytes)
{
    // 2,137 milliseconds carry over into the seconds, which gives 02.137 in the stamp.
    const auto at = std::chrono::sys_days{std::chrono::year{2025} / 3 / 4} + std::chrono::hours{9} +
                    std::chrono::minutes{15} + std::chrono::milliseconds{2'137};
    EXPECT_EQ(ATEMPanelLog::line("CPgI", Bytes{0, 0, 0, 3}, at), "2025-03-04T09:15:02.137Z  CPgI  [00 00 00 03]\n");
    EXPECT_EQ(ATEMPanelLog::line("DCut", {}, at), "2025-03-04T09:15:02.137Z  DCut  []\n");
    EXPECT_EQ(ATEMPanelLog::hex(Bytes{0xab, 0x0f, 0xff}), "ab 0f ff");
    // A panel's code is its own bytes; control characters cannot start a forged line.
    EXPECT_EQ(ATEMPanelLog::line("A\nB\x01", {}, at), "2025-03-04T09:15:02.137Z  A\\nB\\x01  []\n");

    for (const char* code : {"TlIn", "Time", "TiRq", "TlSr", "*sum", ""})
        EXPECT_TRUE(ATEMPanelLog::isSkipped(code)) << code;
    for (const char* code : {"XYZW", "CPgI", "DCut"})
        EXPECT_FALSE(ATEMPanelLog::isSkipped(code)) << code;
}

TEST(ATEMPanelLog, RecordsFramesInOrderAndSkipsChatter)
{
    TempHome home;
    ATEMPanelLog::record("CPgI", Bytes{0, 0, 0, 3});
    ATEMPanelLog::record("TiRq", {});
    ATEMPanelLog::record("Time", Bytes{1, 2});
    ATEMPanelLog::record("XYZW", Bytes{0xab});
    // Must come before the read, so that the recorded lines are in the file by then.
    ATEMPanelLog::drain();
    auto text = FileUtil::readFile(logFile());
    ASSERT_TRUE(text);
    static const std::regex expected(
        R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z  CPgI  \[00 00 00 03\]\n)"
        R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z  XYZW  \[ab\]\n)");
    // The whole file must match, so a line for TiRq or Time, or a change of order, fails the test.
    EXPECT_TRUE(std::regex_match(*text, expected)) << *text;
}

TEST(ATEMPanelLog, LargeLogOfAnEarlierRunIsDiscardedAtTheFirstLine)
{
    TempHome home;
    // Together with the 200,000 bytes kept in the next test, this places the limit for an earlier
    // run's log between the two sizes.
    fill(logFile(), 300'000);
    ATEMPanelLog::record("DCut", {});
    ATEMPanelLog::drain();
    auto text = FileUtil::readFile(logFile());
    ASSERT_TRUE(text);
    EXPECT_EQ(text->find('x'), std::string::npos);
    EXPECT_NE(text->find("  DCut  []\n"), std::string::npos);
}

TEST(ATEMPanelLog, SmallLogIsAppendedToUntilItGrowsPastTheRunLimit)
{
    TempHome home;
    fill(logFile(), 200'000);
    ATEMPanelLog::record("DCut", {});
    ATEMPanelLog::drain();
    // The stamp has a fixed width, so the sample line has the length of the real one whatever the
    // time is.
    EXPECT_EQ(std::filesystem::file_size(logFile()), 200'000u + std::string("2025-03-04T09:15:02.137Z  DCut  []\n").size());

    // A host flooding the panel port for days must not fill the disk.
    fill(logFile(), ATEMPanelLog::discardWhileRunningSize);
    ATEMPanelLog::record("DAut", {});
    ATEMPanelLog::drain();
    auto text = FileUtil::readFile(logFile());
    ASSERT_TRUE(text);
    // The size equals one line, so the earlier content went and the new line was written
    // afterwards.
    EXPECT_EQ(text->size(), std::string("2025-03-04T09:15:02.137Z  DAut  []\n").size());
}

} // namespace
