// NDI discovery over the stand-in runtime (on this suite's own search list), with the scheduler
// moved by hand.
#include "Engines/Capture/NDISources.h"
#include "PalomirMediaCore.h"
#include "Scheduling/ManualMainThreadScheduler.h"
#include "TestSupport/NDIStandin.h"

#include <gtest/gtest.h>

#include <memory>

namespace palomir {
namespace {

using namespace std::chrono_literals;

// Ties the C handle to a unique_ptr, so a test's senders are released when it ends, even when an
// ASSERT leaves it early.
struct SenderRelease {
    void operator()(PalomirNDISender* sender) const { palomirndi_sender_release(sender); }
};
using Sender = std::unique_ptr<PalomirNDISender, SenderRelease>;

Sender sender(const char* name, const char* url)
{
    Sender made(palomirndi_sender_create(name));
    auto setURL = test::ndiStandinFunction<void (*)(const char*, const char*)>("standin_ndi_set_url");
    if (setURL)
        setURL(name, url);
    return made;
}

class NDISourcesTest : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp keeps the test body from running, so a missing runtime gives one
    // clear failure.
    void SetUp() override { ASSERT_TRUE(palomirndi_available()) << "stand-in runtime not on the search list"; }

    // Declared before sources, which is built with a reference to it. Members are destroyed in
    // reverse order, so the scheduler also outlives sources.
    ManualMainThreadScheduler scheduler;
    bool present = true;
    // The lambda reads present at each call, so a test can make the runtime appear or vanish while
    // sources is running.
    NDISources sources {scheduler, [this] { return present && palomirndi_available(); }};
};

TEST_F(NDISourcesTest, FinderIsMade400msAfterStartAndRefreshedEvery3s)
{
    Sender a = sender("Cam A", "10.0.0.12:5961");
    int namesSignals = 0;
    QObject::connect(&sources, &NDISources::namesChanged, [&] { ++namesSignals; });
    sources.start();
    scheduler.advance(399ms);
    EXPECT_FALSE(sources.hasFinder());
    scheduler.advance(1ms);
    ASSERT_TRUE(sources.hasFinder());
    EXPECT_EQ(sources.refreshes(), 1);
    EXPECT_EQ(sources.names(), std::vector<std::string> {"Cam A"});
    EXPECT_EQ(sources.lastCount(), 1u);

    sources.start(); // a second start changes nothing: still one refresh timer
    Sender b = sender("Cam B", "10.0.0.1:5961");
    // 399 + 1 + 2600 ms is 3 s after start(), so the refresh period counts from the start and not
    // from the making of the finder. The next refresh falls at 6 s.
    scheduler.advance(2600ms);
    EXPECT_EQ(sources.refreshes(), 2);
    EXPECT_EQ(sources.names(), (std::vector<std::string> {"Cam A", "Cam B"}));
    EXPECT_EQ(namesSignals, 2);

    // The same list again: counted, but no new names published.
    scheduler.advance(3s);
    EXPECT_EQ(sources.refreshes(), 3);
    EXPECT_EQ(namesSignals, 2);

    // Pausing drops the finder and stops the refreshes, but the published names stay. A later
    // start() waits the full 400 ms again.
    sources.pauseForLive();
    EXPECT_FALSE(sources.hasFinder());
    scheduler.advance(10s);
    EXPECT_EQ(sources.refreshes(), 3);
    EXPECT_EQ(sources.names().size(), 2u) << "the last list stays published";

    sources.start();
    scheduler.advance(400ms);
    EXPECT_TRUE(sources.hasFinder());
    EXPECT_EQ(sources.refreshes(), 4);
}

TEST_F(NDISourcesTest, PauseWithinTheFirst400msMakesNoFinder)
{
    sources.start();
    scheduler.advance(200ms);
    sources.pauseForLive();
    scheduler.advance(5s);
    EXPECT_FALSE(sources.hasFinder());
    EXPECT_EQ(sources.refreshes(), 0);
    // Nothing may stay scheduled: a delayed step left behind would make a finder while live.
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST_F(NDISourcesTest, WithoutTheRuntimeA10sRetryStartsDiscoveryOnceItAppears)
{
    Sender a = sender("Cam A", "10.0.0.12:5961");
    present = false;
    int announced = 0;
    QObject::connect(&sources, &NDISources::changed, [&] { ++announced; });
    sources.start();
    sources.start();
    EXPECT_EQ(scheduler.pendingCount(), 1u) << "one retry timer";
    // Tries at 10 s and 20 s find no runtime and announce nothing.
    scheduler.advance(20s);
    EXPECT_FALSE(sources.hasFinder());
    EXPECT_TRUE(sources.names().empty());
    EXPECT_EQ(announced, 0);

    present = true;
    // The try at 30 s finds the runtime, announces it once and begins the normal start, so the
    // finder follows 400 ms later. The count still being 1 after another 30 s shows that the retry
    // has ended.
    scheduler.advance(10s);
    EXPECT_EQ(announced, 1);
    scheduler.advance(400ms);
    EXPECT_TRUE(sources.hasFinder());
    EXPECT_EQ(sources.names(), std::vector<std::string> {"Cam A"});
    scheduler.advance(30s);
    EXPECT_EQ(announced, 1);
}

TEST_F(NDISourcesTest, HostsMatchExactlyIgnoringCaseAndNamesGiveTheirHost)
{
    // One host here is the beginning of another, so a match by prefix could return the wrong
    // camera. The other senders cover a host name, a URL without a port and a bracketed IPv6 host.
    Sender twelve = sender("Cam 12", "10.0.0.12:5961");
    Sender one = sender("Cam 1", "10.0.0.1:5961");
    Sender named = sender("Cam Local", "cam-a.local:5961");
    Sender bare = sender("Cam Bare", "studio-b");
    Sender six = sender("Cam Six", "[fe80::1]:5961");
    EXPECT_EQ(sources.source("10.0.0.1"), std::nullopt) << "no finder yet";
    EXPECT_EQ(sources.host("Cam 1"), std::nullopt);
    sources.start();
    scheduler.advance(400ms);

    EXPECT_EQ(sources.source("10.0.0.1"), "Cam 1");
    EXPECT_EQ(sources.source("10.0.0.12"), "Cam 12");
    // Part of a host matches nothing, although two listed hosts begin with it.
    EXPECT_EQ(sources.source("10.0.0"), std::nullopt);
    EXPECT_EQ(sources.source("CAM-A.local"), "Cam Local");
    EXPECT_EQ(sources.source("studio-b"), "Cam Bare");
    EXPECT_EQ(sources.source("fe80::1"), "Cam Six");

    EXPECT_EQ(sources.host("Cam 12"), "10.0.0.12");
    EXPECT_EQ(sources.host("Cam Bare"), "studio-b");
    EXPECT_EQ(sources.host("cam 12"), std::nullopt) << "names match exactly";
    EXPECT_EQ(sources.refreshes(), 1) << "look-ups publish nothing";
}

TEST_F(NDISourcesTest, NamesIncludingAddsAnAbsentChoiceOnce)
{
    Sender a = sender("Cam A", "10.0.0.12:5961");
    sources.start();
    scheduler.advance(400ms);
    const std::vector<std::string> listed {"Cam A"};
    // No choice and an empty choice both leave the list as it is. A name already listed is not
    // repeated, and an absent one goes at the end.
    EXPECT_EQ(sources.namesIncluding(std::nullopt), listed);
    EXPECT_EQ(sources.namesIncluding(""), listed);
    EXPECT_EQ(sources.namesIncluding("Cam A"), listed);
    EXPECT_EQ(sources.namesIncluding("Cam Z"), (std::vector<std::string> {"Cam A", "Cam Z"}));
}

} // namespace
} // namespace palomir
