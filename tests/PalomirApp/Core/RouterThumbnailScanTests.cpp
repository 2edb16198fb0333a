// The router input thumbnail scan on the state built headless: a scripted router on loopback that
// confirms routes at once or never, and the capture-card simulator's one 1080p25 input as the
// borrowed recording channel, whose frames the router stops or resumes as each input is routed.
#include "CaptureCardStateTest.h"
#include "Core/AppState.h"
#include "Core/ChannelSourcesControl.h"
#include "Core/RouterConnection.h"
#include "Core/RouterThumbnailScan.h"
#include "Engines/Capture/PresetThumbnails.h"
#include "Net/PalomirSocketAPI.h"
#include "Support/FileUtil.h"
#include "TestSupport/App/TestAppEnvironment.h"
#include "TestSupport/Ffprobe.h"
#include "TestSupport/MediaCore/SimControl.h"
#include "TestSupport/NetTestSupport.h"
#include "TestSupport/ScriptedRouter.h"
#include "TestSupport/StandardErrorCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <regex>
#include <set>

namespace palomir {
namespace {

using test::ScriptedRouter;
using test::SimControl;
using test::TestAppEnvironment;
using Route = ScriptedRouter::Route;
using Routes = std::vector<Route>;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int kScanOutput = 5;
constexpr const char* kRouterHost = "127.0.0.1";
constexpr auto kScanLimit = 60s;
// Long enough for the channel to count frames beyond the fresh-frame wait before the still.
constexpr double kShortSettle = 0.2;

std::vector<std::string> numberedInputs(int count)
{
    std::vector<std::string> labels;
    for (int i = 1; i <= count; ++i)
        labels.push_back("In " + std::to_string(i));
    return labels;
}

std::vector<int> firstInputs(int count)
{
    std::vector<int> inputs;
    for (int i = 0; i < count; ++i)
        inputs.push_back(i);
    return inputs;
}

fs::path stillOf(const std::string& host, int input)
{
    return PresetThumbnails::directory() / RouterThumbnailScan::thumbnailKey(host, input);
}

std::set<std::string> namesIn(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

class RouterScanTest : public test::CaptureCardStateTest {
protected:
    explicit RouterScanTest(TestAppEnvironment::Clock clock = TestAppEnvironment::Clock::qt)
        : CaptureCardStateTest(clock)
    {
    }

    void TearDown() override
    {
        {
            std::lock_guard guard(lock_);
            simulated_ = false;
        }
        CaptureCardStateTest::TearDown();
        PalomirSocketAPI::setResolver({});
    }

    RouterFacet& routing() { return state().routing(); }
    RouterThumbnailScan& scan() { return state().routerThumbnailScan(); }

    // The router answers with these labels and routing. Routes to `unconfirmed_` inputs are never
    // confirmed; once the simulator feeds the channel, routing a `stopped_` input stops its frames
    // and routing any other resumes them.
    void serve(std::vector<std::string> inputs, std::map<int, int> routing)
    {
        inputCount_ = inputs.size();
        ScriptedRouter::Script script;
        script.inputs = std::move(inputs);
        script.outputs = std::vector<std::string>(8, "Out");
        script.routing = std::move(routing);
        script.confirm = [this](const Route& route) -> std::optional<std::chrono::milliseconds> {
            std::lock_guard guard(lock_);
            return unconfirmed_.count(route.second) ? std::nullopt : std::optional(0ms);
        };
        script.onRoute = [this](const Route& route) {
            // Under the lock that tear-down takes before the simulator's device goes: a route the
            // router takes after that (the scan's put-back, sent as the state went) has no channel.
            std::lock_guard guard(lock_);
            if (simulated_)
                SimControl::set(0, {{"framesEndAt", stopped_.count(route.second) ? 1 : 0}});
        };
        router_.serve(std::move(script));
    }

    void setUnconfirmed(std::set<int> inputs)
    {
        std::lock_guard guard(lock_);
        unconfirmed_ = std::move(inputs);
    }
    void setStopped(std::set<int> inputs)
    {
        std::lock_guard guard(lock_);
        stopped_ = std::move(inputs);
    }

    // Recording channel 0 feeds from router output 5; the state connects to the router as `address`.
    void connect(const std::string& address = kRouterHost)
    {
        env_.environment().ports.videohubPort = router_.port();
        state().capture().channelCount.set(1);
        state().routerConnection().setRouterRecordOutputs({kScanOutput});
        state().routerConnection().setRouterAddress(address);
        state().routerConnection().connectRouter();
        ASSERT_TRUE(settle([&] {
            const VideohubState& router = routing().routerState.get();
            return router.connected && router.inputs.size() == inputCount_;
        }));
    }

    // The simulator's input on channel 0, its capture-card group prepared and streaming.
    void prepareGroup()
    {
        SimControl::addDevice({{"displayName", "Sim In 1"}});
        {
            std::lock_guard guard(lock_);
            simulated_ = true;
        }
        state().deckLinkWatch().rescan();
        ASSERT_TRUE(settle([&] { return state().capture().devices.get().size() == 1; }));
        state().channelSourcesControl().setChannelSources({{0, VideoSource::deckLink(0)}});
        ASSERT_TRUE(settle([&] { return state().capture().recorderState.get() == PALOMIR_RECORDER_READY; }))
            << state().capture().recorderMessage.get();
    }

    bool scanEnds() { return settle([&] { return !routing().thumbnailScan.get(); }, kScanLimit); }
    bool routerCarries(int input)
    {
        return settle([&] {
            const auto& carried = routing().routerState.get().routing;
            return carried.count(kScanOutput) && carried.at(kScanOutput) == input;
        });
    }
    bool routesAre(const Routes& expected)
    {
        return router_.waitForRoutes([&](const Routes& routes) { return routes == expected; });
    }

    std::size_t inputCount_ = 0;
    std::mutex lock_;
    bool simulated_ = false;
    std::set<int> unconfirmed_;
    std::set<int> stopped_;
    // Last: its thread, which reads the members above, stops first.
    ScriptedRouter router_;
};

// Without the simulator: every wait runs out in virtual time, the pump moving the clock one route
// poll at a time.
class RouterScanVirtualTimeTest : public RouterScanTest {
protected:
    RouterScanVirtualTimeTest() : RouterScanTest(TestAppEnvironment::Clock::manual) {}

    void runDueWork() override { env_.manualScheduler().advance(RouterThumbnailScan::kRoutePoll); }

    // Channel 0 holds a capture-card input, its group not open.
    void assignDeckLinkChannel() { state().capture().channelSources.set({{0, VideoSource::deckLink(0)}}); }
};

TEST(RouterThumbnailKeyTest, HostsKeepTheirNameAndAnythingElseStaysOneFileName)
{
    for (const auto& [host, key] : std::vector<std::pair<std::string, std::string>> {
             {"10.0.0.9", "router-10.0.0.9-3.jpg"},
             {"studio-hub_2.local", "router-studio-hub_2.local-3.jpg"},
             {"fe80::1:2", "router-fe80::1:2-3.jpg"},
             {"../x", "router-.--x-3.jpg"},
             {"/../../x", "router--.--.--x-3.jpg"},
             {"...", "router-.-.-3.jpg"},
             {" hub\t", "router--hub--3.jpg"},
         }) {
        SCOPED_TRACE(host);
        EXPECT_EQ(RouterThumbnailScan::thumbnailKey(host, 3), key);
        EXPECT_TRUE(FileUtil::isPlainFileName(key));
        EXPECT_EQ(key.find(".."), std::string::npos);
    }
}

TEST_F(RouterScanTest, AFullScanKeepsAStillOfEveryInputAndPutsTheOutputBack)
{
    serve(numberedInputs(12), {{kScanOutput, 2}});
    connect();
    prepareGroup();

    scan().populateThumbnails(std::nullopt, kShortSettle);
    ASSERT_TRUE(routing().thumbnailScan.get());
    EXPECT_EQ(routing().thumbnailScan.get()->total, 12);
    ASSERT_TRUE(scanEnds());

    EXPECT_EQ(routing().lastScanSummary.get(), "Captured 12 of 12 inputs.");
    EXPECT_TRUE(routing().lastScanMisses.get().empty());
    for (int input = 0; input < 12; ++input) {
        SCOPED_TRACE(input);
        const auto picture = test::Ffprobe::stream(test::Ffprobe::read(stillOf(kRouterHost, input)), "video");
        ASSERT_FALSE(picture.is_null());
        EXPECT_EQ(picture["codec_name"], "mjpeg");
        EXPECT_EQ(picture["width"], 320);
        EXPECT_EQ(picture["height"], 180);
    }
    Routes expected;
    for (int input = 0; input < 12; ++input)
        expected.push_back({kScanOutput, input});
    expected.push_back({kScanOutput, 2});
    EXPECT_TRUE(routesAre(expected)) << router_.routes().size();
    EXPECT_TRUE(routerCarries(2));
}

// With no route known for the output before the scan, nothing is put back; the trace line of each
// input is written only while tracing.
TEST_F(RouterScanTest, WithoutAKnownRouteNothingIsPutBackAndTracingWritesALinePerInput)
{
    serve(numberedInputs(2), {});
    connect();
    prepareGroup();
    {
        test::StandardErrorCapture trace;
        scan().populateThumbnails(std::nullopt, kShortSettle);
        ASSERT_TRUE(scanEnds());
        const std::string text = trace.text();
        const std::regex line(R"(SCAN input=(\d) locked=true ms=\d+ label=In (\d)\n)");
        std::vector<std::string> traced;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it)
            traced.push_back((*it)[1].str() + "/" + (*it)[2].str());
        EXPECT_EQ(traced, (std::vector<std::string> {"0/1", "1/2"})) << text;
    }
    EXPECT_EQ(routing().lastScanSummary.get(), "Captured 2 of 2 inputs.");
    // A put-back would reach the router before this later route.
    state().routerConnection().route(0, 0);
    EXPECT_TRUE(routesAre({{kScanOutput, 0}, {kScanOutput, 1}, {0, 0}})) << router_.routes().size();

    test::StandardErrorCapture quiet;
    unsetenv("PALOMIR_TRACE");
    scan().populateThumbnails(std::vector<int> {0}, kShortSettle);
    ASSERT_TRUE(scanEnds());
    EXPECT_EQ(quiet.text().find("SCAN input="), std::string::npos) << quiet.text();
}

// A route the router never confirms and a picture that stops are misses whose old stills go; a
// second pass over the misses scans only those.
TEST_F(RouterScanTest, UnconfirmedAndStoppedInputsAreMissesAndARetryScansOnlyThem)
{
    serve(numberedInputs(3), {{kScanOutput, 0}});
    setUnconfirmed({1});
    setStopped({2});
    connect();
    prepareGroup();
    fs::create_directories(PresetThumbnails::directory());
    for (const int input : {1, 2})
        ASSERT_TRUE(FileUtil::atomicWrite(stillOf(kRouterHost, input), "an old still"));

    scan().populateThumbnails(std::nullopt, kShortSettle);
    ASSERT_TRUE(scanEnds());
    EXPECT_EQ(routing().lastScanSummary.get(), "Captured 1 of 3. 2 gave nothing: In 2, In 3.");
    EXPECT_EQ(routing().lastScanMisses.get(), (std::vector<int> {1, 2}));
    EXPECT_TRUE(fs::exists(stillOf(kRouterHost, 0)));
    EXPECT_FALSE(fs::exists(stillOf(kRouterHost, 1)));
    EXPECT_FALSE(fs::exists(stillOf(kRouterHost, 2)));
    EXPECT_TRUE(routerCarries(0));

    setUnconfirmed({});
    setStopped({});
    scan().populateThumbnails(routing().lastScanMisses.get(), kShortSettle);
    ASSERT_TRUE(routing().thumbnailScan.get());
    EXPECT_EQ(routing().thumbnailScan.get()->total, 2);
    EXPECT_EQ(routing().thumbnailScan.get()->input, 1);
    ASSERT_TRUE(scanEnds());
    EXPECT_EQ(routing().lastScanSummary.get(), "Captured 2 of 2 inputs.");
    EXPECT_TRUE(fs::exists(stillOf(kRouterHost, 1)));
    EXPECT_TRUE(fs::exists(stillOf(kRouterHost, 2)));
}

TEST_F(RouterScanTest, CancellingDuringTheSettleKeepsTheLastSummaryAndPutsTheOutputBack)
{
    serve(numberedInputs(2), {{kScanOutput, 1}});
    connect();
    prepareGroup();
    routing().lastScanSummary.set("Captured 3 of 3 inputs.");
    int previews = 0;
    scan().setPreviewRead([&previews](RouterThumbnailScan::ChannelID) {
        ++previews;
        return PixelBufferRef();
    });

    test::StandardErrorCapture trace;
    constexpr double kSettle = 1.0;
    scan().populateThumbnails(std::nullopt, kSettle);
    // The fresh frames have come: the settle has begun.
    ASSERT_TRUE(settle([&] { return trace.text().find("SCAN input=0 locked=true") != std::string::npos; }));
    scan().cancelThumbnailScan();
    EXPECT_FALSE(routing().thumbnailScan.get());
    EXPECT_TRUE(routesAre({{kScanOutput, 0}, {kScanOutput, 1}}));

    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(kSettle * 1.5);
    settle([&] { return std::chrono::steady_clock::now() >= until; });
    EXPECT_EQ(previews, 0);
    EXPECT_FALSE(fs::exists(stillOf(kRouterHost, 0)));
    EXPECT_EQ(routing().lastScanSummary.get(), "Captured 3 of 3 inputs.");
    EXPECT_TRUE(routing().lastScanMisses.get().empty());
    EXPECT_EQ(router_.routes().size(), 2u);
}

// A channel with fresh frames but no preview to give keeps no still: its old one goes too.
TEST_F(RouterScanTest, NoPreviewAtCaptureTimeIsAMissAndRemovesTheOldStill)
{
    serve(numberedInputs(1), {{kScanOutput, 0}});
    connect();
    prepareGroup();
    fs::create_directories(PresetThumbnails::directory());
    ASSERT_TRUE(FileUtil::atomicWrite(stillOf(kRouterHost, 0), "an old still"));
    scan().setPreviewRead([](RouterThumbnailScan::ChannelID) { return PixelBufferRef(); });

    scan().populateThumbnails(std::nullopt, kShortSettle);
    ASSERT_TRUE(scanEnds());
    EXPECT_EQ(routing().lastScanSummary.get(), "Captured 0 of 1. 1 gave nothing: In 1.");
    EXPECT_EQ(routing().lastScanMisses.get(), std::vector<int> {0});
    EXPECT_FALSE(fs::exists(stillOf(kRouterHost, 0)));
}

// The router's address is operator text: one that climbs out of the folder names a still inside it.
TEST_F(RouterScanTest, AnAddressThatClimbsOutOfTheFolderWritesAndRemovesOnlyInsideIt)
{
    const std::string address = "../x";
    PalomirSocketAPI::setResolver([address](const std::string& host, std::uint16_t port, std::int32_t, std::int32_t, bool) {
        return host == address ? std::vector<PalomirSocketAddress> {test::loopbackAddress(port)}
                               : std::vector<PalomirSocketAddress> {};
    });
    serve(numberedInputs(2), {{kScanOutput, 0}});
    setUnconfirmed({1});
    connect(address);
    prepareGroup();
    const fs::path folder = PresetThumbnails::directory();
    fs::create_directories(folder);
    for (const char* name : {"x-0.jpg", "x-1.jpg"})
        ASSERT_TRUE(FileUtil::atomicWrite(folder.parent_path() / name, "canary"));
    ASSERT_TRUE(FileUtil::atomicWrite(stillOf(address, 1), "an old still"));
    const auto outside = namesIn(folder.parent_path());

    scan().populateThumbnails(std::nullopt, kShortSettle);
    ASSERT_TRUE(scanEnds());
    EXPECT_EQ(routing().lastScanSummary.get(), "Captured 1 of 2. 1 gave nothing: In 2.");
    EXPECT_EQ(namesIn(folder), std::set<std::string> {RouterThumbnailScan::thumbnailKey(address, 0)});
    EXPECT_EQ(namesIn(folder.parent_path()), outside);
    EXPECT_EQ(FileUtil::readFile(folder.parent_path() / "x-0.jpg"), "canary");
    EXPECT_EQ(FileUtil::readFile(folder.parent_path() / "x-1.jpg"), "canary");
}

TEST_F(RouterScanVirtualTimeTest, BlockedReasonsInTheirOrderAndAStoredNegativeChannel)
{
    env_.settings().setInteger("routerScanChannel", -1);
    state().capture().channelCount.set(2);
    state().routerConnection().setRouterRecordOutputs({kScanOutput});
    const std::vector<RecorderEngine::ChannelSnapshot> open(1);
    const std::map<int, VideoSource> deckLink {{0, VideoSource::deckLink(0)}};

    // A damaged setting's negative channel has no output: the fourth reason, and no scan.
    state().capture().channelSources.set(deckLink);
    state().capture().channels.set(open);
    EXPECT_EQ(scan().scanBlockedReason(),
              "Recording channel 0 has no router output mapped to it. Set the wiring in Settings.");
    scan().populateThumbnails(std::vector<int> {0}, 0.0);
    EXPECT_FALSE(routing().thumbnailScan.get());
    EXPECT_FALSE(routing().lastScanSummary.get());

    struct Case {
        const char* name;
        std::map<int, VideoSource> sources;
        bool channelsOpen;
        bool recording;
        int scanChannel;
        std::optional<std::string> reason;
    };
    for (const Case& row : std::vector<Case> {
             {"no capture-card channel", {{0, VideoSource::camera("usb-1")}}, true, false, 0,
              "No channel is fed by a DeckLink input. Assign one on the Recording page."},
             {"group not open", deckLink, false, false, 0, "No capture channels are open yet."},
             {"a take", deckLink, true, true, 0,
              "A take is running. The scan borrows a recorder, so it will not start during one."},
             {"unmapped channel", deckLink, true, false, 1,
              "Recording channel 2 has no router output mapped to it. Set the wiring in Settings."},
             {"ready", deckLink, true, false, 0, std::nullopt},
         }) {
        SCOPED_TRACE(row.name);
        state().capture().channelSources.set(row.sources);
        state().capture().channels.set(row.channelsOpen ? open : std::vector<RecorderEngine::ChannelSnapshot> {});
        state().capture().recorderState.set(row.recording ? PALOMIR_RECORDER_RECORDING : PALOMIR_RECORDER_READY);
        state().routerConnection().setRouterScanChannel(row.scanChannel);
        EXPECT_EQ(scan().scanBlockedReason(), row.reason);
    }

    // A scan channel fed by a USB device shows no reason, yet has no recorder to borrow. With no
    // router connected, a scan that starts misses its one input at once and sums up.
    state().routerConnection().setRouterRecordOutputs({3, kScanOutput});
    state().capture().channelSources.set({{0, VideoSource::deckLink(0)}, {1, VideoSource::camera("usb-1")}});
    state().routerConnection().setRouterScanChannel(1);
    EXPECT_EQ(scan().scanBlockedReason(), std::nullopt);
    scan().populateThumbnails(std::vector<int> {0}, 0.0);
    EXPECT_FALSE(routing().lastScanSummary.get());
    state().routerConnection().setRouterScanChannel(0);
    scan().populateThumbnails(std::vector<int> {0}, 0.0);
    EXPECT_EQ(routing().lastScanSummary.get(), "Captured 0 of 1. 1 gave nothing: Input 1.");
}

TEST_F(RouterScanVirtualTimeTest, TheSummaryNamesSixMissesAndCountsTheRest)
{
    serve({"A", "B", "C", "D", "E", "F", "G", "H"}, {{kScanOutput, 0}});
    setUnconfirmed({0, 1, 2, 3, 4, 5, 6, 7});
    connect();
    assignDeckLinkChannel();
    for (const auto& [count, summary] : std::vector<std::pair<int, std::string>> {
             {8, "Captured 0 of 8. 8 gave nothing: A, B, C, D, E, F and 2 more."},
             {6, "Captured 0 of 6. 6 gave nothing: A, B, C, D, E, F."},
         }) {
        scan().populateThumbnails(firstInputs(count), 0.0);
        ASSERT_TRUE(scanEnds());
        EXPECT_EQ(routing().lastScanSummary.get(), summary);
        EXPECT_EQ(routing().lastScanMisses.get(), firstInputs(count));
    }
}

// The second scan starts before the first one's put-back shows in the router's reports: it puts
// back the route from before the first, and the first does not route back over it.
TEST_F(RouterScanVirtualTimeTest, AScanStartedRightAfterACancelRestoresTheRouteFromBeforeBoth)
{
    serve(numberedInputs(4), {{kScanOutput, 2}});
    connect();
    assignDeckLinkChannel();
    scan().populateThumbnails(std::vector<int> {0, 1}, 0.0);
    // The first scan waits on its route poll; the clock stands still.
    ASSERT_TRUE(test::runEventsUntil([&] {
        const auto& carried = routing().routerState.get().routing;
        return carried.count(kScanOutput) && carried.at(kScanOutput) == 0;
    }));

    scan().cancelThumbnailScan();
    scan().populateThumbnails(std::vector<int> {3}, 0.0);
    ASSERT_TRUE(routing().thumbnailScan.get());
    ASSERT_TRUE(scanEnds());
    EXPECT_TRUE(routesAre({{kScanOutput, 0}, {kScanOutput, 2}, {kScanOutput, 3}, {kScanOutput, 2}}))
        << router_.routes().size();
    EXPECT_TRUE(routerCarries(2));
}

TEST_F(RouterScanVirtualTimeTest, RestoringDuringAScanSendsThePutBackAndCompletesAfterTheGrace)
{
    serve(numberedInputs(2), {{kScanOutput, 1}});
    connect();
    assignDeckLinkChannel();
    scan().populateThumbnails(std::nullopt, 0.0);
    ASSERT_TRUE(routesAre({{kScanOutput, 0}}));

    bool restored = false;
    scan().restoreScanRouting([&restored] { restored = true; });
    EXPECT_FALSE(routing().thumbnailScan.get());
    // The worker's later call completes after the put-back's: by then its grace has begun.
    bool disconnected = false;
    state().routerConnection().disconnectRouter([&disconnected] { disconnected = true; });
    ASSERT_TRUE(test::runEventsUntil([&] { return disconnected; }));
    EXPECT_TRUE(routesAre({{kScanOutput, 0}, {kScanOutput, 1}}));
    EXPECT_FALSE(restored);
    env_.manualScheduler().advance(RouterThumbnailScan::kPutBackGrace - 1ms);
    EXPECT_FALSE(restored);
    env_.manualScheduler().advance(1ms);
    EXPECT_TRUE(restored);
    EXPECT_FALSE(routing().lastScanSummary.get());

    // With nothing to put back it completes at once.
    bool again = false;
    scan().restoreScanRouting([&again] { again = true; });
    EXPECT_TRUE(again);
}

} // namespace
} // namespace palomir
