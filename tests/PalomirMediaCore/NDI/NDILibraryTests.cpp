/*
 * Checks how NDILibrary works through a list of runtime paths, how long a failed search stands,
 * and that a runtime once loaded is kept. Time comes from a FakeClock that moves only when a test
 * adds to `now`, so no test sleeps; a call to functions() is what may start a new attempt, and
 * attempts() and version() are read after it.
 */
#include "NDI/NDILibrary.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace palomir {
namespace {

using namespace std::chrono_literals;

struct FakeClock {
    std::chrono::steady_clock::time_point now {std::chrono::steady_clock::time_point() + 1h};
    NDILibrary::Clock function()
    {
        // The function holds a pointer to this clock, so the clock must outlive the library; each
        // test declares it first.
        return [this] { return now; };
    }
};

TEST(NDILibrary, AbsentRuntimeIsRetriedOnlyAfterFiveSeconds)
{
    FakeClock clock;
    NDILibrary library({"/nonexistent/libndi.so", "libndi-not-installed.so"}, clock.function());
    EXPECT_EQ(library.functions(), nullptr);
    EXPECT_STREQ(library.version(), "");
    EXPECT_EQ(library.attempts(), 1);

    // One millisecond short of five seconds the failure still stands; the next step lands on
    // exactly 5000 ms, which already allows a new attempt.
    clock.now += 4999ms;
    EXPECT_EQ(library.functions(), nullptr);
    EXPECT_EQ(library.attempts(), 1);

    clock.now += 1ms;
    EXPECT_EQ(library.functions(), nullptr);
    EXPECT_EQ(library.attempts(), 2);
}

TEST(NDILibrary, BrokenRuntimesCountAsAbsent)
{
    for (const char* path : {NDI_STANDIN_INCOMPLETE_PATH, NDI_STANDIN_REFUSING_PATH}) {
        SCOPED_TRACE(path);
        FakeClock clock;
        NDILibrary library({path}, clock.function());
        EXPECT_EQ(library.functions(), nullptr);
        EXPECT_STREQ(library.version(), "");
    }
}

TEST(NDILibrary, FirstRuntimeOnTheListLoadsOnceForGood)
{
    FakeClock clock;
    NDILibrary library({"/nonexistent/libndi.so", NDI_STANDIN_PATH}, clock.function());
    ASSERT_NE(library.functions(), nullptr);
    EXPECT_STREQ(library.version(), "Stand-in NDI runtime 1.0");
    clock.now += 1h;
    EXPECT_NE(library.functions(), nullptr);
    EXPECT_EQ(library.attempts(), 1);
}

TEST(NDILibrary, RuntimeInstalledLaterAppearsOnTheNextAttempt)
{
    // The list names a file that appears only after the first attempt, as an install would.
    const std::string installed = ::testing::TempDir() + "ndi-installed-later-" + std::to_string(getpid()) + ".so";
    // A file left under this name would make symlink() fail.
    std::remove(installed.c_str());
    FakeClock clock;
    NDILibrary library({installed}, clock.function());
    EXPECT_EQ(library.functions(), nullptr);

    ASSERT_EQ(symlink(NDI_STANDIN_PATH, installed.c_str()), 0);
    // The runtime is in place now, but a call inside the interval does not look for it.
    clock.now += 1s;
    EXPECT_EQ(library.functions(), nullptr);
    clock.now += NDILibrary::kRetryInterval;
    EXPECT_NE(library.functions(), nullptr);
    std::remove(installed.c_str());
}

} // namespace
} // namespace palomir
