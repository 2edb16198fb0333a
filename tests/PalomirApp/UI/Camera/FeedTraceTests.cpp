// The HTTP surface's "TICK " lines, written by a child run of this suite so that the trace switch
// and standard error are its own.
#include "CameraPictureFixture.h"

#include "TestSupport/RefusingPort.h"
#include "TestSupport/ShellCommand.h"

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <vector>

namespace palomir {
namespace {

using namespace std::chrono_literals;

constexpr auto kTraceWindow = 2s;
// What the child shows of each tier, so its lines can be told apart.
constexpr const char* kTierVariable = "PALOMIR_TICK_TIER";

struct Ticks {
    std::vector<double> times;
    std::size_t named = 0; // lines naming the tier asked for
    double perSecond() const
    {
        if (times.size() < 2)
            return 0;
        return double(times.size() - 1) / (times.back() - times.front());
    }
};

Ticks ticks(const std::string& output, const std::string& tier)
{
    Ticks found;
    static const std::regex line(R"(^TICK (\d+\.\d+) tier=(full|tile) decoded=(\d+)$)");
    std::istringstream lines(output);
    for (std::string text; std::getline(lines, text);) {
        std::smatch match;
        if (!std::regex_match(text, match, line))
            continue;
        found.times.push_back(std::stod(match[1]));
        found.named += match[2] == tier;
    }
    return found;
}

std::string childRun(const std::string& tier, bool trace)
{
    const auto self = std::filesystem::read_symlink("/proc/self/exe").string();
    return test::runShell(std::string(trace ? "env PALOMIR_TRACE=1 " : "env -u PALOMIR_TRACE ") + kTierVariable + "="
                          + tier + " " + self
                          + " --gtest_also_run_disabled_tests --gtest_filter=FeedTrace.DISABLED_ShowsOneSurface")
        .output;
}

// Run by the test below in a child process: one surface of the asked tier, for the window.
TEST(FeedTrace, DISABLED_ShowsOneSurface)
{
    const char* tier = std::getenv(kTierVariable);
    ASSERT_TRUE(tier);
    test::UIFixture fixture;
    test::RefusingPort refusing;
    const Camera camera = test::loopbackCamera("Stage", refusing.port());
    CameraFeedView view(fixture.state(), camera,
                        std::string(tier) == "full" ? CameraFeedHub::Tier::full : CameraFeedHub::Tier::thumbnail);
    view.resize(320, 180);
    view.show();
    const auto until = std::chrono::steady_clock::now() + kTraceWindow;
    test::runEventsUntil([&] { return std::chrono::steady_clock::now() >= until; }, kTraceWindow + 1s);
}

TEST(FeedTrace, EachPullWritesOneTickLineNamingItsTierOnlyWhenTracing)
{
    const struct {
        const char* tier;
        const char* named;
        double rate;
    } cases[] = {{"full", "full", 30}, {"thumbnail", "tile", 10}};
    for (const auto& [tier, named, rate] : cases) {
        SCOPED_TRACE(tier);
        const auto output = childRun(tier, true);
        const auto found = ticks(output, named);
        ASSERT_GE(found.times.size(), 5u) << output;
        EXPECT_EQ(found.named, found.times.size()) << "every line names the tier";
        EXPECT_LE(found.perSecond(), rate * 1.1);
        EXPECT_GE(found.perSecond(), rate * 0.6) << "loaded machine or not, the pulls keep their pace";
        EXPECT_TRUE(ticks(childRun(tier, false), named).times.empty()) << "nothing without the trace switch";
    }
}

} // namespace
} // namespace palomir
