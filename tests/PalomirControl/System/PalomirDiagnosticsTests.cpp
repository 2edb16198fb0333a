#include "System/PalomirDiagnostics.h"
#include "System/SettingsStore.h"
#include "TestSupport/TempHome.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <future>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using palomir::PalomirDiagnostics;

namespace {

std::string readLog()
{
    PalomirDiagnostics::flush();
    std::ifstream in(PalomirDiagnostics::logFile(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> logTexts()
{
    std::vector<std::string> texts;
    std::string log = readLog();
    std::size_t start = 0;
    while (start < log.size()) {
        auto end = log.find('\n', start);
        // Each entry: 20-byte time stamp, a blank, the text.
        texts.push_back(log.substr(start + 21, end - start - 21));
        start = end + 1;
    }
    return texts;
}

// What the FIFO standing in for the log holds, read without waiting; then it is closed and gone.
std::string drainHeldLog(int fd, const std::filesystem::path& log)
{
    std::string read;
    char bytes[4096];
    for (ssize_t n; (n = ::read(fd, bytes, sizeof bytes)) > 0;)
        read.append(bytes, std::size_t(n));
    ::close(fd);
    std::filesystem::remove(log);
    return read;
}

class DiagnosticsTest : public ::testing::Test {
protected:
    void SetUp() override { ::unsetenv("PALOMIR_TRACE"); }
    void TearDown() override { ::unsetenv("PALOMIR_TRACE"); }
    palomir::test::TempHome home;
};

TEST_F(DiagnosticsTest, FirstNoteCreatesFolderAndOneTimestampedLine)
{
    ASSERT_FALSE(std::filesystem::exists(PalomirDiagnostics::logFile().parent_path()));
    PalomirDiagnostics::note("atem-emulator-bind-failed port=9910", false);
    EXPECT_EQ(PalomirDiagnostics::logFile(), home.root() / "state/Palomir/palomir-diagnostics.log");
    std::string log = readLog();
    EXPECT_TRUE(std::regex_match(log, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ atem-emulator-bind-failed port=9910\n)")))
        << log;
}

TEST_F(DiagnosticsTest, TraceNotesFollowPresenceOfTheVariable)
{
    PalomirDiagnostics::note("hidden", true);
    EXPECT_FALSE(std::filesystem::exists(PalomirDiagnostics::logFile().parent_path()));

    ::setenv("PALOMIR_TRACE", "", 1);
    PalomirDiagnostics::note("shown", true);
    EXPECT_EQ(logTexts(), std::vector<std::string>{"shown"});
}

// A library saying one line at every retry of an outage leaves its first line and the count of its
// repeats, written before the next other line or at a flush; a run is only of lines in a row.
TEST_F(DiagnosticsTest, RepeatsOfALibraryLineAreFoldedIntoOneCount)
{
    const std::string refused = "tcp://127.0.0.1:8554: Connection refused";
    for (int i = 0; i < 31; ++i)
        PalomirDiagnostics::appendRepeatable(refused);
    PalomirDiagnostics::append("camera-back channel=2");
    PalomirDiagnostics::appendRepeatable(refused);
    PalomirDiagnostics::appendRepeatable("Invalid data found when processing input");
    PalomirDiagnostics::appendRepeatable("Invalid data found when processing input");
    EXPECT_EQ(logTexts(), (std::vector<std::string> {refused, "… repeated 30 times", "camera-back channel=2",
                                                     refused, "Invalid data found when processing input",
                                                     "… repeated 1 time"}))
        << "the flush before the read writes the count so far";

    // The run goes on after a flush, and a flood is counted in lines of at most the bound.
    for (std::uint64_t i = 0; i < PalomirDiagnostics::kMaxFoldedRepeats + 2; ++i)
        PalomirDiagnostics::appendRepeatable("Invalid data found when processing input");
    const auto texts = logTexts();
    ASSERT_EQ(texts.size(), 8u);
    EXPECT_EQ(texts[6], "… repeated " + std::to_string(PalomirDiagnostics::kMaxFoldedRepeats) + " times");
    EXPECT_EQ(texts[7], "… repeated 2 times");
}

// A log whose file does not take the line (a FIFO nobody reads: its open waits, as a disk that does
// not answer would) holds no caller up; the lines reach it in order once it does.
TEST_F(DiagnosticsTest, AnAppendReturnsBeforeTheFileTakesItsLineAndLinesKeepTheirOrder)
{
    const auto log = PalomirDiagnostics::logFile();
    std::filesystem::create_directories(log.parent_path());
    ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
    auto appended = std::async(std::launch::async, [] {
        for (int i = 0; i < 50; ++i)
            PalomirDiagnostics::append("held " + std::to_string(i));
    });
    const bool returned = appended.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    EXPECT_TRUE(returned) << "an append waited for the file";

    // Opened both ways, the FIFO always has a reader: every line goes into its buffer.
    const int fd = ::open(log.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    PalomirDiagnostics::flush();
    appended.wait();
    PalomirDiagnostics::flush();
    const std::string read = drainHeldLog(fd, log);

    std::vector<std::string> texts;
    for (std::size_t start = 0; start < read.size();) {
        auto end = read.find('\n', start);
        texts.push_back(read.substr(start + 21, end - start - 21));
        start = end + 1;
    }
    std::vector<std::string> expected;
    for (int i = 0; i < 50; ++i)
        expected.push_back("held " + std::to_string(i));
    EXPECT_EQ(texts, expected);
}

// A disk that holds the log (here a pipe nobody reads) holds a clean exit no longer than the
// exit's limit; the line left on its way reaches the file once the disk lets it go.
TEST_F(DiagnosticsTest, AHeldLogHoldsTheExitNoLongerThanItsLimit)
{
    const auto log = PalomirDiagnostics::logFile();
    std::filesystem::create_directories(log.parent_path());
    ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
    // Should the exit wait for the file after all, a reader lets it go: the test fails, not hangs.
    std::promise<void> returned;
    int reader = -1;
    std::thread safety([&reader, &log, back = returned.get_future()] {
        if (back.wait_for(PalomirDiagnostics::kExitFlushLimit + std::chrono::seconds(5)) != std::future_status::ready)
            reader = ::open(log.c_str(), O_RDWR | O_NONBLOCK);
    });
    const auto began = std::chrono::steady_clock::now();
    PalomirDiagnostics::markCleanShutdown();
    const auto took = std::chrono::steady_clock::now() - began;
    returned.set_value();
    safety.join();
    EXPECT_EQ(reader, -1) << "the exit waited for the file";
    EXPECT_LT(took, PalomirDiagnostics::kExitFlushLimit + std::chrono::seconds(1));

    // Opened both ways, the FIFO always has a reader: the held line goes into its buffer.
    const int fd = reader >= 0 ? reader : ::open(log.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(PalomirDiagnostics::flushBeforeExit());
    const std::string read = drainHeldLog(fd, log);
    EXPECT_NE(read.find(" clean-shutdown\n"), std::string::npos) << read;
}

TEST_F(DiagnosticsTest, ControlCharactersCannotForgeEntries)
{
    PalomirDiagnostics::note(std::string("panel name=evil\r\n2026-01-01T00:00:00Z clean-shutdown\x01\t") + '\0' + "end", false);
    EXPECT_EQ(logTexts(), std::vector<std::string>{
        R"(panel name=evil\r\n2026-01-01T00:00:00Z clean-shutdown\x01\x09\x00end)"});
}

TEST_F(DiagnosticsTest, TrimKeepsLastMillionBytesOnlyPastTwoMillion)
{
    // Every entry is 21 bytes of stamp and blank, the text and a line feed.
    auto fillTo = [](std::size_t total, char fill) {
        std::filesystem::create_directories(PalomirDiagnostics::logFile().parent_path());
        std::ofstream(PalomirDiagnostics::logFile(), std::ios::binary | std::ios::trunc)
            << std::string(total - 21 - 2, fill);
    };
    fillTo(2'000'000, 'a');
    PalomirDiagnostics::append("x");
    PalomirDiagnostics::flush();
    EXPECT_EQ(std::filesystem::file_size(PalomirDiagnostics::logFile()), 2'000'000u);

    fillTo(2'000'001, 'b');
    PalomirDiagnostics::append("y");
    PalomirDiagnostics::flush();
    std::string log = readLog();
    ASSERT_EQ(log.size(), 1'000'000u);
    EXPECT_EQ(log.substr(log.size() - 2), "y\n");
    EXPECT_EQ(log[0], 'b'); // the cut falls at the byte position, mid-line
}

TEST_F(DiagnosticsTest, CrashMarkerReportsEachUncleanLaunchOnce)
{
    const std::string previous = "previous-run ended without clean shutdown (possible crash or force quit)";
    const std::string launch = "launch version=" PALOMIR_VERSION " pid=" + std::to_string(::getpid());

    PalomirDiagnostics::install();
    PalomirDiagnostics::install();
    PalomirDiagnostics::install();
    PalomirDiagnostics::markCleanShutdown();
    PalomirDiagnostics::install();

    EXPECT_EQ(logTexts(), (std::vector<std::string>{launch, launch, previous, launch, previous, "clean-shutdown", launch}));
    EXPECT_EQ(palomir::SettingsStore::shared().boolValue("palomirRunActive"), true);
}

[[noreturn]] void throwUncaught()
{
    throw std::runtime_error("tally bus fell over");
}

TEST_F(DiagnosticsTest, UncaughtExceptionInChildLeavesTwoLines)
{
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        PalomirDiagnostics::install();
        // Off the test thread, so the test framework cannot catch it.
        std::thread(throwUncaught).join();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT);

    auto texts = logTexts();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[1], "uncaught-exception name=std::runtime_error reason=tally bus fell over");
    EXPECT_EQ(texts[2].rfind("uncaught-exception stack=", 0), 0u);
    EXPECT_NE(texts[2].find(" | "), std::string::npos);
}

TEST_F(DiagnosticsTest, ExceptionWithoutReasonOrStack)
{
    PalomirDiagnostics::recordUncaughtException("Mystery", "", "");
    EXPECT_EQ(logTexts(), (std::vector<std::string>{"uncaught-exception name=Mystery reason=none", "uncaught-exception stack="}));
}

} // namespace
