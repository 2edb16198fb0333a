#include "Scheduling/DropEpisode.h"

#include "System/PalomirDiagnostics.h"
#include "TestSupport/ModelFiles.h"
#include "TestSupport/TempHome.h"
#include "TestSupport/TextCount.h"

#include <gtest/gtest.h>

#include <chrono>

namespace palomir {
namespace {

using namespace std::chrono_literals;

// A writer that falls behind drops a picture at nearly every frame: the log says the run once as it
// begins and once with its count when it has been quiet for a while, or when its take ends, never
// a line a picture.
TEST(DropEpisodeTest, ARunOfDropsIsLoggedOnceAsItBeginsAndOnceWithItsCount)
{
    test::TempHome home;
    DropEpisode episode("channel=7");
    auto now = std::chrono::steady_clock::now();
    episode.observe(0, now);
    for (std::uint64_t dropped = 1; dropped <= 100; ++dropped)
        episode.observe(dropped, now += 40ms);
    episode.observe(100, now + DropEpisode::kQuiet / 2);
    EXPECT_TRUE(episode.dropping());
    episode.observe(100, now += DropEpisode::kQuiet);
    EXPECT_FALSE(episode.dropping());

    // A second run, ended by the take's end; a third take counts from nothing again.
    episode.observe(103, now += 40ms);
    episode.end();
    episode.end();
    episode.observe(4, now += 40ms);
    episode.end();

    PalomirDiagnostics::flush();
    const std::string log = test::readText(PalomirDiagnostics::logFile());
    EXPECT_EQ(test::occurrences(log, "pictures-dropping channel=7"), 3u) << log;
    EXPECT_EQ(test::occurrences(log, "pictures-dropped channel=7 frames=100\n"), 1u) << log;
    EXPECT_EQ(test::occurrences(log, "pictures-dropped channel=7 frames=3\n"), 1u) << log;
    EXPECT_EQ(test::occurrences(log, "pictures-dropped channel=7 frames=4\n"), 1u) << log;
    EXPECT_EQ(test::occurrences(log, "pictures-dropped"), 3u) << log;
}

} // namespace
} // namespace palomir
