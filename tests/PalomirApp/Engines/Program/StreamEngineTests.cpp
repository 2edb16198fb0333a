#include "Engines/Program/StreamEngine.h"

#include "Engines/Program/AudioQueueStats.h"
#include "Engines/Program/StreamErrorText.h"
#include "PixelBuffer/PixelBuffer.h"
#include "Scheduling/ManualMainThreadScheduler.h"
#include "System/PalomirDiagnostics.h"
#include "TestSupport/TextCount.h"
#include "TestSupport/App/FakeLiveKit.h"
#include "TestSupport/ModelFiles.h"
#include "TestSupport/StandardErrorCapture.h"
#include "TestSupport/TempHome.h"
#include "TestSupport/WaitFor.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace palomir {
namespace {

using namespace std::chrono_literals;
using test::FakeLiveKit;
using Kind = StreamEngine::State::Kind;

// A bound on waits for other threads and queued events, long enough for a loaded machine under
// the thread sanitizer; nothing here waits that long when it works.
constexpr std::chrono::milliseconds kPatience = 30s;

// One destination as the operator set it up, with the key the vault answers (none: no key).
struct Planned {
    std::string url;
    std::optional<std::string> key = "live_k3y";
    bool enabled = true;
    FakeLiveKit::Script script = {};
};

class StreamEngineTest : public ::testing::Test {
protected:
    StreamEngineTest()
        : engine(kit, scheduler, [this](const UUID& id) {
              std::lock_guard guard(keysMutex);
              auto found = keys.find(id);
              return found == keys.end() ? std::nullopt : found->second;
          })
    {
    }

    ~StreamEngineTest() override
    {
        for (const auto& stream : kit.streams()) {
            if (stream)
                stream->audioGate.open();
        }
        for (const auto& mixer : kit.mixers())
            mixer->appendGate.open();
    }

    // The destinations in order; scripts are queued for those that will connect.
    std::vector<StreamDestination> plan(const std::vector<Planned>& planned)
    {
        std::vector<StreamDestination> destinations;
        for (const auto& entry : planned) {
            StreamDestination destination = makeDestination(entry.url, entry.enabled);
            {
                std::lock_guard guard(keysMutex);
                keys[destination.id] = entry.key;
            }
            if (entry.enabled && entry.key && !entry.key->empty())
                kit.expect(entry.script);
            destinations.push_back(destination);
        }
        return destinations;
    }

    static StreamDestination makeDestination(const std::string& url, bool enabled)
    {
        return StreamDestination(UUID::random(), "Service", url, enabled);
    }

    StreamEngine::FrameProvider frames()
    {
        return [this](std::int64_t periods, StreamEngine::FrameMade made) {
            asked.push_back(periods);
            made(nextPicture ? nextPicture() : picture);
        };
    }

    // Runs queued main-thread events (key lookups, audio reports) and the work due now until
    // `done` holds; fails after kPatience of real time.
    template <typename Predicate>
    void settle(Predicate done)
    {
        bool held = test::waitFor(
            [&] {
                QCoreApplication::processEvents();
                scheduler.advance(0ns);
                return done();
            },
            kPatience);
        ASSERT_TRUE(held);
    }

    void goLive(const std::vector<StreamDestination>& destinations)
    {
        engine.start(destinations, frames());
        settle([&] { return engine.state().kind != Kind::connecting; });
    }

    std::string text(const StreamDestination& destination) const
    {
        auto found = engine.destinationStates().find(destination.id);
        return found == engine.destinationStates().end() ? "(none)" : found->second;
    }

    std::shared_ptr<FakeLiveKit::FakeStream> streamTo(const std::string& url) const
    {
        // The newest first: an earlier go-live's closed stream may still be held by its mixer.
        auto streams = kit.streams();
        for (auto stream = streams.rbegin(); stream != streams.rend(); ++stream) {
            if (*stream && (*stream)->connection->url == url)
                return *stream;
        }
        return nullptr;
    }

    ManualMainThreadScheduler scheduler;
    FakeLiveKit kit {scheduler};
    std::mutex keysMutex;
    std::map<UUID, std::optional<std::string>> keys;
    StreamEngine engine;
    PixelBufferRef picture = PixelBuffer::make(16, 16, PixelBuffer::Format::BGRA);
    std::function<PixelBufferRef()> nextPicture;
    std::vector<std::int64_t> asked;
};

// ---- Going live

struct GoLiveRow {
    const char* name;
    std::vector<Planned> planned;
    StreamEngine::State state;
    std::vector<std::string> texts;
};

TEST_F(StreamEngineTest, GoLiveGivesEveryDestinationItsOwnStatus)
{
    const std::string rejected = "connect failed: NetConnection.Connect.Rejected (rtmp://a.example/app)";
    const std::vector<GoLiveRow> rows {
        {"keyless then publishing",
         {{"rtmp://a/app", std::nullopt}, {"rtmp://b/app"}},
         {Kind::live, {}},
         {"No stream key saved.", "Live"}},
        {"empty key counts as none",
         {{"rtmp://a/app", ""}, {"rtmp://b/app", std::nullopt}},
         StreamEngine::State::failed(StreamEngine::kNoDestinationAccepted),
         {"No stream key saved.", "No stream key saved."}},
        {"rejected connect",
         {{"rtmp://a/app", "live_k3y", true, {.connectError = rejected}}},
         StreamEngine::State::failed(StreamEngine::kNoDestinationAccepted),
         {"Rejected — check the stream key."}},
        {"rejected wins over timed out",
         {{"rtmp://a/app", "live_k3y", true, {.publishError = "timedOut NetConnection.Connect.Rejected"}}},
         StreamEngine::State::failed(StreamEngine::kNoDestinationAccepted),
         {"Rejected — check the stream key."}},
        {"refused and timed out, one publishing",
         {{"rtmp://a/app", "live_k3y", true, {.connectError = "POSIX connectionRefused"}},
          {"rtmp://b/app", "live_k3y", true, {.connectError = "request Timeout"}},
          {"rtmps://c/app"}},
         {Kind::live, {}},
         {"Could not reach the server. Check the address and the firewall.", "Timed out reaching the server.",
          "Live"}},
        {"unmatched text shown with the key masked",
         {{"rtmp://a/app", "s3cr3t", true, {.publishError = "publish rtmp://a/app/s3cr3t refused (s3cr3t)"}}},
         StreamEngine::State::failed(StreamEngine::kNoDestinationAccepted),
         {"publish rtmp://a/app/•••• refused (••••)"}},
        {"refused video settings",
         {{"rtmp://a/app", "live_k3y", true, {.videoSettingsError = "encoder refused 1920x1080"}}},
         StreamEngine::State::failed(StreamEngine::kNoDestinationAccepted),
         {"encoder refused 1920x1080"}},
        {"disabled destination skipped",
         {{"rtmp://a/app", "live_k3y", false}, {"rtmp://b/app"}},
         {Kind::live, {}},
         {"(none)", "Live"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto destinations = plan(row.planned);
        goLive(destinations);
        EXPECT_EQ(engine.state(), row.state);
        for (std::size_t index = 0; index < destinations.size(); ++index)
            EXPECT_EQ(text(destinations[index]), row.texts[index]) << "destination " << index;
        // Failed destinations were dropped without closing; nothing they held stays open.
        engine.stop();
        settle([&] { return engine.state().kind == Kind::idle; });
        EXPECT_EQ(kit.openObjects(), 0);
    }
}

TEST_F(StreamEngineTest, PublishesTheKeyAsItStandsWithTheSettingsOfTheGoLive)
{
    auto destinations = plan({{"rtmps://live.example/app", "   "}});
    engine.settings.width = 1280;
    engine.settings.height = 720;
    engine.settings.frameRate = 0.5;
    goLive(destinations);
    ASSERT_EQ(engine.state().kind, Kind::live);
    auto stream = streamTo("rtmps://live.example/app");
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->publishedName, "   ");
    EXPECT_EQ(stream->videoSettings->width, 1280);
    EXPECT_EQ(stream->videoSettings->height, 720);
    EXPECT_EQ(stream->videoSettings->expectedFrameRate, 1.0);
    EXPECT_EQ(stream->audioSettings->bitRate, 128'000);
    EXPECT_EQ(kit.mixers().at(0)->settings->sampleRate, 48'000);
    EXPECT_TRUE(kit.mixers().at(0)->started);
}

TEST_F(StreamEngineTest, StartIsIgnoredWhileConnectingLiveOrStopping)
{
    auto hanging = plan({{"rtmp://a/app", "live_k3y", true, {.connectDelay = std::nullopt}}});
    engine.start(hanging, frames());
    settle([&] { return !kit.connections().empty() && kit.connections()[0]->url == "rtmp://a/app"; });
    engine.start(plan({{"rtmp://b/app"}}), frames());
    EXPECT_EQ(engine.state().kind, Kind::connecting);
    EXPECT_EQ(kit.mixers().size(), 1u);

    engine.stop();
    EXPECT_EQ(engine.state().kind, Kind::stopping);
    engine.start(plan({{"rtmp://c/app"}}), frames());
    EXPECT_EQ(engine.state().kind, Kind::stopping);
    EXPECT_EQ(kit.mixers().size(), 1u);
    settle([&] { return engine.state().kind == Kind::idle; });

    kit.releaseHungCalls();
    goLive(plan({{"rtmp://b/app"}}));
    ASSERT_EQ(engine.state().kind, Kind::live);
    engine.start(plan({{"rtmp://d/app"}}), frames());
    EXPECT_EQ(engine.state().kind, Kind::live);
    EXPECT_EQ(kit.mixers().size(), 2u);
}

TEST_F(StreamEngineTest, StartFromFailedIsAcceptedAndClearsTheOldStatuses)
{
    auto first = plan({{"rtmp://a/app", std::nullopt}});
    goLive(first);
    ASSERT_EQ(engine.state(), StreamEngine::State::failed(StreamEngine::kNoDestinationAccepted));
    goLive(plan({{"rtmp://b/app"}}));
    EXPECT_EQ(engine.state().kind, Kind::live);
    EXPECT_EQ(engine.destinationStates().count(first[0].id), 0u);
}

TEST_F(StreamEngineTest, OnlyDisabledDestinationsFailAtOnceWithoutWatchdogOrMixer)
{
    engine.start(plan({{"rtmp://a/app", "live_k3y", false}}), frames());
    EXPECT_EQ(engine.state(), StreamEngine::State::failed(StreamEngine::kNoDestinationEnabled));
    EXPECT_TRUE(kit.mixers().empty());
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST_F(StreamEngineTest, TracesTheMixerClockOncePerGoLiveOnlyWithTheSwitch)
{
    {
        test::StandardErrorCapture capture;
        ::unsetenv("PALOMIR_TRACE");
        goLive(plan({{"rtmp://a/app"}}));
        EXPECT_EQ(capture.text(), "");
        engine.stop();
        settle([&] { return engine.state().kind == Kind::idle; });
    }
    test::StandardErrorCapture capture;
    goLive(plan({{"rtmp://a/app"}, {"rtmp://b/app"}}));
    const std::string line = "STREAM audio clock=48000.0Hz channels=2\n";
    auto all = capture.text();
    EXPECT_EQ(all.find(line), 0u) << all;
    EXPECT_EQ(all.find(line, 1), std::string::npos) << all;
}

TEST_F(StreamEngineTest, WatchdogEndsAGoLiveStillConnectingAfterTwentySeconds)
{
    engine.start(plan({{"rtmp://a/app", "live_k3y", true, {.connectDelay = 25s}}}), frames());
    settle([&] { return !kit.connections().empty() && !kit.connections()[0]->url.empty(); });
    scheduler.advance(19'999ms);
    EXPECT_EQ(engine.state().kind, Kind::connecting);
    scheduler.advance(1ms);
    EXPECT_EQ(engine.state(), StreamEngine::State::failed(StreamEngine::kNoAnswer));
    EXPECT_TRUE(engine.destinationStates().empty());
    scheduler.advance(10s);
    EXPECT_EQ(engine.state(), StreamEngine::State::failed(StreamEngine::kNoAnswer));
    EXPECT_EQ(kit.openObjects(), 0);
}

TEST_F(StreamEngineTest, WatchdogLeavesAGoLiveThatFinishedInTime)
{
    engine.start(plan({{"rtmp://a/app", "live_k3y", true, {.connectDelay = 19s}}}), frames());
    settle([&] { return !kit.connections().empty() && !kit.connections()[0]->url.empty(); });
    scheduler.advance(19s);
    ASSERT_EQ(engine.state().kind, Kind::live);
    scheduler.advance(30s);
    EXPECT_EQ(engine.state().kind, Kind::live);
    EXPECT_EQ(engine.destinationStates().size(), 1u);
}

// The first go-live's connect hangs past a Stop and a second Go live; when it finally gives up, its
// watchdog must not take the second go-live, still connecting, for its own.
TEST_F(StreamEngineTest, AnOldGoLivesWatchdogNeverTouchesTheNextGoLive)
{
    auto first = plan({{"rtmp://a/app", "live_k3y", true, {.connectDelay = 10s}}});
    engine.start(first, frames());
    settle([&] { return !kit.connections().empty() && !kit.connections()[0]->url.empty(); });
    scheduler.advance(1s);
    engine.stop();
    settle([&] { return engine.state().kind == Kind::idle; });

    auto second = plan({{"rtmp://b/app", "live_k3y", true, {.connectDelay = 12s}}});
    engine.start(second, frames());
    settle([&] { return kit.connections().size() == 2 && !kit.connections()[1]->url.empty(); });
    scheduler.advance(9s); // the first connect ends; the first go-live notices its cancellation
    EXPECT_EQ(engine.state().kind, Kind::connecting);
    scheduler.advance(3s);
    EXPECT_EQ(engine.state().kind, Kind::live);
    EXPECT_EQ(text(second[0]), "Live");
    scheduler.advance(30s);
    EXPECT_EQ(engine.state().kind, Kind::live);
}

// ---- Video pump and connection watch

TEST_F(StreamEngineTest, PumpPacesFramesOnAbsoluteDeadlines)
{
    struct Row {
        const char* name;
        double frameRate;
        std::vector<FakeLiveKit::Delay> handOffs;
        std::chrono::milliseconds run;
        std::vector<std::int64_t> periods;
        std::vector<std::int64_t> indices;
        std::int32_t timeScale;
    };
    const std::vector<Row> rows {
        {"on time", 25, {}, 80ms, {1, 1, 1}, {0, 1, 2}, 25'000},
        // Frame 1 (due at 40 ms) wakes 50 ms late: it and frame 2 go back to back.
        {"one period late", 25, {90ms}, 120ms, {1, 1, 1, 1}, {0, 1, 2, 3}, 25'000},
        // Frame 1 wakes 130 ms late: it goes as index 1 + 3, four periods after frame 0.
        {"three periods late", 25, {170ms}, 200ms, {1, 4, 1}, {0, 4, 5}, 25'000},
        {"half a frame a second", 0.5, {}, 2000ms, {1, 1, 1}, {0, 1, 2}, 1000},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        engine.settings.frameRate = row.frameRate;
        asked.clear();
        auto destinations = plan({{"rtmp://a/app", "live_k3y", true, {.videoHandOffDelays = row.handOffs}}});
        goLive(destinations);
        ASSERT_EQ(engine.state().kind, Kind::live);
        scheduler.advance(row.run);
        EXPECT_EQ(asked, row.periods);
        auto stream = streamTo("rtmp://a/app");
        std::vector<std::int64_t> indices;
        for (const auto& sample : stream->samples) {
            EXPECT_EQ(sample.timeScale, row.timeScale);
            EXPECT_EQ(sample.durationValue, 1000);
            indices.push_back(sample.presentationValue / 1000);
        }
        EXPECT_EQ(indices, row.indices);
        engine.stop();
        settle([&] { return engine.state().kind == Kind::idle; });
    }
}

// The programme is drawn off the main thread, so its picture comes back later: the pump asks for no
// other meanwhile, the picture keeps the stamp of the period it was asked for, and the next one
// carries the periods that went by, as a late frame does. Each carries the pump's start, which
// the sound is timed from, however late it came back.
TEST_F(StreamEngineTest, APictureThatComesBackLateKeepsTheStampOfItsPeriod)
{
    std::vector<StreamEngine::FrameMade> waiting;
    std::optional<MainThreadScheduler::Instant> pumpStart;
    engine.start(plan({{"rtmp://a/app"}}), [&](std::int64_t periods, StreamEngine::FrameMade made) {
        pumpStart = pumpStart.value_or(scheduler.now());
        asked.push_back(periods);
        waiting.push_back(std::move(made));
    });
    settle([&] { return engine.state().kind != Kind::connecting; });
    ASSERT_EQ(engine.state().kind, Kind::live);
    ASSERT_EQ(waiting.size(), 1u);
    scheduler.advance(130ms);
    EXPECT_EQ(asked, (std::vector<std::int64_t> {1}));

    std::exchange(waiting, {}).front()(picture);
    scheduler.advance(0ns);
    EXPECT_EQ(asked, (std::vector<std::int64_t> {1, 3}));
    ASSERT_EQ(waiting.size(), 1u);
    std::exchange(waiting, {}).front()(picture);
    scheduler.advance(0ns);
    std::vector<std::int64_t> indices;
    ASSERT_TRUE(pumpStart);
    const auto start = std::chrono::duration_cast<std::chrono::nanoseconds>(pumpStart->time_since_epoch()).count();
    for (const auto& sample : streamTo("rtmp://a/app")->samples) {
        indices.push_back(sample.presentationValue / 1000);
        EXPECT_EQ(sample.pumpStartHostTime, std::uint64_t(start));
    }
    EXPECT_EQ(indices, (std::vector<std::int64_t> {0, 3}));
}

TEST_F(StreamEngineTest, PeriodWithoutPictureAdvancesTheIndexAndCountsNothing)
{
    int calls = 0;
    nextPicture = [&] { return ++calls == 1 ? PixelBufferRef() : picture; };
    engine.start(plan({{"rtmp://a/app", "live_k3y", true, {.connectDelay = 1s}}}), frames());
    settle([&] { return !kit.connections().empty() && !kit.connections()[0]->url.empty(); });
    scheduler.advance(1s);
    ASSERT_EQ(engine.state().kind, Kind::live);
    scheduler.advance(40ms);
    auto stream = streamTo("rtmp://a/app");
    ASSERT_EQ(stream->samples.size(), 1u);
    EXPECT_EQ(stream->samples[0].presentationValue, 1000);
    // The first counted frame closes the window opened by start (1.04 s before): one frame.
    EXPECT_EQ(engine.framesSent(), 1u);
    EXPECT_NEAR(engine.sentRate(), 1 / 1.04, 1e-9);
    scheduler.advance(1000ms);
    EXPECT_EQ(engine.framesSent(), 26u);
    EXPECT_NEAR(engine.sentRate(), 25.0, 1e-9);
}

// A picture the kit did not take (its encoder still busy) is not a frame sent, so a machine that
// cannot keep up shows in the published rate; one destination saying so is enough.
TEST_F(StreamEngineTest, PicturesTheKitDidNotTakeAreNotCountedAsSent)
{
    engine.start(plan({{"rtmp://a/app"}, {"rtmp://b/app", "live_k3y", true, {.refuseEveryHandOff = 2}}}), frames());
    settle([&] { return engine.state().kind != Kind::connecting; });
    ASSERT_EQ(engine.state().kind, Kind::live);
    // Pictures every 40 ms, every other one taken: the first window closes at 1040 ms with 14
    // counted, the second at 2080 ms with 13.
    scheduler.advance(2080ms);
    settle([&] { return streamTo("rtmp://b/app")->samples.size() == 53; });
    EXPECT_EQ(streamTo("rtmp://a/app")->samples.size(), 53u) << "every picture is still handed to every stream";
    EXPECT_EQ(engine.framesSent(), 27u);
    EXPECT_NEAR(engine.sentRate(), 12.5, 1e-9);
}

TEST_F(StreamEngineTest, ConnectionWatchMarksDropsAndEndsWhenEveryConnectionDropped)
{
    auto destinations = plan({{"rtmp://a/app"},
                              {"rtmp://b/app"},
                              {"rtmp://c/app", "live_k3y", true, {.connectError = "NetConnection.Connect.Failed"}}});
    goLive(destinations);
    ASSERT_EQ(engine.state().kind, Kind::live);
    const std::string unreachable = "Could not reach the server. Check the address and the firewall.";
    auto a = streamTo("rtmp://a/app")->connection;
    auto b = streamTo("rtmp://b/app")->connection;

    a->connected = false;
    scheduler.advance(2s);
    EXPECT_EQ(engine.state().kind, Kind::live);
    EXPECT_EQ(text(destinations[0]), StreamEngine::kConnectionDropped);
    EXPECT_EQ(text(destinations[1]), "Live");
    EXPECT_EQ(text(destinations[2]), unreachable);
    // The dropped destination is still handed pictures.
    const auto before = streamTo("rtmp://a/app")->samples.size();
    scheduler.advance(200ms);
    EXPECT_GT(streamTo("rtmp://a/app")->samples.size(), before);

    a->connected = true;
    scheduler.advance(2s);
    EXPECT_EQ(text(destinations[0]), "Live");
    EXPECT_EQ(text(destinations[2]), unreachable);

    a->connected = false;
    b->connected = false;
    scheduler.advance(2s);
    EXPECT_EQ(engine.state(), StreamEngine::State::failed(StreamEngine::kEveryConnectionDropped));
    EXPECT_TRUE(engine.destinationStates().empty());
    settle([&] { return kit.mixers()[0]->stopped; });
    EXPECT_EQ(engine.state(), StreamEngine::State::failed(StreamEngine::kEveryConnectionDropped));
    EXPECT_EQ(kit.openObjects(), 0);
}

// A write that finds its connection gone says the destination down at once, before the watch's
// next look; the watch still tells when it is back.
TEST_F(StreamEngineTest, ALossAWriteFindsIsSaidBeforeTheWatchLooks)
{
    auto destinations = plan({{"rtmp://a/app"}, {"rtmp://b/app"}});
    goLive(destinations);
    ASSERT_EQ(engine.state().kind, Kind::live);
    auto a = streamTo("rtmp://a/app")->connection;
    ASSERT_TRUE(a->loss);

    a->connected = false;
    a->loss();
    EXPECT_EQ(text(destinations[0]), StreamEngine::kConnectionDropped);
    EXPECT_EQ(text(destinations[1]), "Live");
    EXPECT_EQ(engine.reach(), (StreamEngine::Reach {1, 2}));

    a->connected = true;
    scheduler.advance(2s);
    EXPECT_EQ(text(destinations[0]), "Live");
    EXPECT_EQ(engine.state().kind, Kind::live);
}

// Of two destinations, one dropping is counted while it is down and said in the log once when it
// goes and once when it is back, with its name and never its key.
TEST_F(StreamEngineTest, ADestinationDownIsCountedAndLoggedOnceWhenItGoesAndOnceWhenItIsBack)
{
    test::TempHome home;
    const std::string key = "dr0pKey77";
    auto destinations = plan({{"rtmp://a/app", key}, {"rtmp://b/app", key}});
    goLive(destinations);
    ASSERT_EQ(engine.state().kind, Kind::live);
    EXPECT_EQ(engine.reach(), (StreamEngine::Reach {0, 2}));
    EXPECT_EQ(engine.liveWarning(), std::nullopt);
    auto a = streamTo("rtmp://a/app")->connection;

    a->connected = false;
    scheduler.advance(2s);
    scheduler.advance(2s);
    EXPECT_EQ(engine.reach(), (StreamEngine::Reach {1, 2}));
    EXPECT_EQ(engine.liveWarning(), "1 of 2 destinations down");
    a->connected = true;
    scheduler.advance(2s);
    scheduler.advance(2s);
    EXPECT_EQ(engine.reach(), (StreamEngine::Reach {0, 2}));
    EXPECT_EQ(engine.liveWarning(), std::nullopt);

    PalomirDiagnostics::flush();
    const std::string log = test::readText(PalomirDiagnostics::logFile());
    const auto count = [&log](const std::string& text) { return test::occurrences(log, text); };
    EXPECT_EQ(count("stream-destination-down id=" + destinations[0].id.string()
                    + " name=\"Service\" reason=connection-dropped"),
              1u)
        << log;
    EXPECT_EQ(count("stream-destination-back id=" + destinations[0].id.string() + " name=\"Service\" after=4.0s"), 1u)
        << log;
    EXPECT_EQ(count("stream-destination-"), 2u) << log;
    EXPECT_EQ(log.find(key), std::string::npos);
}

// An encoder given every other picture falls behind once its shortfall has lasted more than two
// seconds, and says its rate; whole windows at the programme's rate end it. A go-live's first
// window, slow with its connecting, is not judged.
TEST_F(StreamEngineTest, AnEncoderShortOfTheProgrammesRateForMoreThanTwoSecondsIsFallingBehind)
{
    bool starved = false;
    bool skip = false;
    nextPicture = [&] {
        skip = starved && !skip;
        return skip ? PixelBufferRef() : picture;
    };
    engine.start(plan({{"rtmp://a/app", "live_k3y", true, {.connectDelay = 3s}}}), frames());
    settle([&] { return !kit.connections().empty() && !kit.connections()[0]->url.empty(); });
    scheduler.advance(3s);
    ASSERT_EQ(engine.state().kind, Kind::live);
    scheduler.advance(2500ms);
    EXPECT_FALSE(engine.isFallingBehind()) << "the first window ran from the go-live";
    EXPECT_NEAR(engine.sentRate(), 25.0, 1e-9);

    starved = true;
    scheduler.advance(1500ms);
    EXPECT_FALSE(engine.isFallingBehind()) << "not yet two seconds short";
    scheduler.advance(2000ms);
    EXPECT_TRUE(engine.isFallingBehind());
    EXPECT_NEAR(engine.sentRate(), 12.5, 0.6);
    EXPECT_EQ(engine.liveWarning(), "12 fps \u2014 falling behind");

    starved = false;
    scheduler.advance(2500ms);
    EXPECT_FALSE(engine.isFallingBehind());
    EXPECT_EQ(engine.liveWarning(), std::nullopt);
}

// ---- Stop and shut-down

TEST_F(StreamEngineTest, StopWhileIdlePassesThroughStoppingToIdle)
{
    std::vector<Kind> seen;
    QObject::connect(&engine, &StreamEngine::changed, [&] { seen.push_back(engine.state().kind); });
    engine.stop();
    settle([&] { return engine.state().kind == Kind::idle; });
    EXPECT_EQ(seen, (std::vector<Kind> {Kind::stopping, Kind::idle}));
}

// A stop lets go at once of what the go-live made: the destination it published and the one whose
// connect has not answered. That connect's late answer changes nothing.
TEST_F(StreamEngineTest, StopWhileConnectingClosesWhatTheGoLiveMadeAtOnce)
{
    auto destinations = plan({{"rtmp://a/app"}, {"rtmp://b/app", "live_k3y", true, {.connectDelay = 5s}}});
    engine.start(destinations, frames());
    settle([&] { return text(destinations[0]) == "Live" && kit.connections().size() == 2; });
    engine.stop();
    EXPECT_EQ(engine.state().kind, Kind::stopping);
    EXPECT_TRUE(engine.destinationStates().empty());
    settle([&] { return engine.state().kind == Kind::idle; });
    EXPECT_EQ(kit.openObjects(), 0);
    EXPECT_TRUE(kit.mixers()[0]->stopped);
    EXPECT_FALSE(kit.mixers()[0]->started);
    scheduler.advance(5s);
    EXPECT_EQ(engine.state().kind, Kind::idle);
    EXPECT_TRUE(engine.destinationStates().empty());
    EXPECT_EQ(kit.connections().size(), 2u) << "the go-live went on after the stop";
    EXPECT_EQ(kit.openObjects(), 0);
}

// Stopped while it reads a key, a go-live makes no connection when the key arrives.
TEST_F(StreamEngineTest, AGoLiveStoppedWhileItReadsAKeyConnectsNowhere)
{
    constexpr auto kKeyArrives = 1s;
    engine.start(plan({{"rtmp://a/app"}}), frames());
    scheduler.advance(0ns); // the mixer is set up and the key asked for
    engine.stop();
    settle([&] { return engine.state().kind == Kind::idle; });
    EXPECT_FALSE(test::waitFor(
        [&] {
            QCoreApplication::processEvents();
            scheduler.advance(0ns);
            return !kit.connections().empty();
        },
        kKeyArrives));
    EXPECT_TRUE(engine.destinationStates().empty());
}

TEST_F(StreamEngineTest, ShutDownReturnsAtOnceWhenIdleAndOtherwiseClosesEverything)
{
    bool done = false;
    engine.shutDown([&] { done = true; });
    EXPECT_TRUE(done);
    EXPECT_EQ(engine.state().kind, Kind::idle);

    goLive(plan({{"rtmp://a/app", std::nullopt}}));
    ASSERT_EQ(engine.state().kind, Kind::failed);
    done = false;
    engine.shutDown([&] { done = true; });
    EXPECT_EQ(engine.state().kind, Kind::idle);
    EXPECT_TRUE(engine.destinationStates().empty());
    settle([&] { return done; });

    goLive(plan({{"rtmp://b/app"}, {"rtmp://c/app"}}));
    ASSERT_EQ(engine.state().kind, Kind::live);
    done = false;
    engine.shutDown([&] { done = true; });
    EXPECT_EQ(engine.state().kind, Kind::idle);
    EXPECT_FALSE(done); // closing runs on the kit objects' executors
    settle([&] { return done; });
    EXPECT_EQ(kit.openObjects(), 0);
    EXPECT_TRUE(kit.mixers().back()->stopped);
    const auto samples = streamTo("rtmp://b/app")->samples.size();
    scheduler.advance(1s);
    EXPECT_EQ(streamTo("rtmp://b/app")->samples.size(), samples);
}

// Quitting: every destination is asked at once to close promptly, not one behind another; one
// whose server never answers holds the shut-down only to the engine's limit, and is then given up
// (ended by the engine, on this thread) and named in the log; the one that closed is not. An
// operator's stop asks for a whole close, which drops nothing.
TEST_F(StreamEngineTest, AShutDownClosesEveryDestinationAtOnceAndGivesUpOneThatNeverClosesAtItsLimit)
{
    test::TempHome home;
    auto stopped = plan({{"rtmp://a/app"}, {"rtmp://b/app"}});
    goLive(stopped);
    engine.stop();
    settle([&] { return engine.state().kind == Kind::idle; });
    for (const char* url : {"rtmp://a/app", "rtmp://b/app"}) {
        EXPECT_TRUE(streamTo(url)->closeAskedAt.has_value()) << url;
        EXPECT_FALSE(streamTo(url)->closedPromptly) << url;
    }

    auto destinations = plan({{"rtmp://hung/app", "live_k3y", true, {.closeDelay = std::nullopt}},
                              {"rtmp://slow/app", "live_k3y", true, {.closeDelay = 300ms}}});
    goLive(destinations);
    ASSERT_EQ(engine.state().kind, Kind::live);
    auto hung = streamTo("rtmp://hung/app");
    auto slow = streamTo("rtmp://slow/app");
    bool done = false;
    const auto began = scheduler.now();
    engine.shutDown([&] { done = true; });
    EXPECT_EQ(engine.state().kind, Kind::idle);
    settle([&] { return slow->closeAskedAt.has_value() && hung->closeAskedAt.has_value(); });
    EXPECT_EQ(slow->closeAskedAt, began);
    EXPECT_EQ(hung->closeAskedAt, began);
    EXPECT_TRUE(slow->closedPromptly);
    EXPECT_TRUE(hung->closedPromptly);
    scheduler.advance(StreamEngine::kShutDownLimit - 1ms);
    QCoreApplication::processEvents();
    EXPECT_FALSE(done);
    EXPECT_FALSE(hung->abandoned);
    scheduler.advance(1ms);
    settle([&] { return done; });
    EXPECT_TRUE(hung->abandoned);
    EXPECT_FALSE(slow->abandoned);
    EXPECT_EQ(kit.openObjects(), 0);
    EXPECT_TRUE(kit.mixers().back()->stopped);

    PalomirDiagnostics::flush();
    const std::string log = test::readText(PalomirDiagnostics::logFile());
    EXPECT_EQ(test::occurrences(log, "stream-destination-abandoned id=" + destinations[0].id.string()), 1u) << log;
    EXPECT_EQ(test::occurrences(log, "stream-destination-abandoned"), 1u) << log;
    EXPECT_EQ(test::occurrences(log, "stream-destination-closed id=" + destinations[1].id.string()), 1u) << log;
    kit.releaseHungCalls();
}

// ---- Live audio

PCMBufferRef patternedBuffer(PCMFormat format, bool interleaved, int channels, std::uint32_t frames)
{
    auto buffer = PCMBuffer::make(44'100, channels, format, interleaved, frames + 7);
    buffer->setFrameLength(frames);
    for (int plane = 0; plane < buffer->planeCount(); ++plane) {
        for (std::size_t at = 0; at < frames * buffer->bytesPerFrame(); ++at)
            buffer->plane(plane)[at] = static_cast<std::uint8_t>(at * 31 + static_cast<std::size_t>(plane) * 7 + 1);
    }
    return buffer;
}

PCMBufferRef programmeBuffer()
{
    return patternedBuffer(PCMFormat::float32, false, 2, 1024);
}

TEST(StreamEngineAudio, CopiesIntegerAndFloatBuffersExactlyAndIgnoresDoubles)
{
    for (auto format : {PCMFormat::int16, PCMFormat::int32, PCMFormat::float32}) {
        for (bool interleaved : {true, false}) {
            SCOPED_TRACE(testing::Message() << static_cast<int>(format) << " interleaved " << interleaved);
            auto source = patternedBuffer(format, interleaved, 3, 100);
            auto copy = StreamEngine::copyAudioBuffer(*source);
            ASSERT_TRUE(copy);
            EXPECT_NE(copy.get(), source.get());
            EXPECT_EQ(copy->format(), format);
            EXPECT_EQ(copy->isInterleaved(), interleaved);
            EXPECT_EQ(copy->channelCount(), 3);
            EXPECT_EQ(copy->sampleRate(), 44'100);
            EXPECT_EQ(copy->frameCapacity(), 107u);
            EXPECT_EQ(copy->frameLength(), 100u);
            for (int plane = 0; plane < source->planeCount(); ++plane)
                EXPECT_EQ(std::memcmp(copy->plane(plane), source->plane(plane), 100 * source->bytesPerFrame()), 0);
        }
    }
    EXPECT_FALSE(StreamEngine::copyAudioBuffer(*patternedBuffer(PCMFormat::float64, false, 2, 10)));
}

TEST(StreamEngineAudio, PendingCountsNeverGoBelowZero)
{
    AudioQueueStats stats;
    for (int i = 0; i < 10; ++i)
        stats.addProduced();
    for (int i = 0; i < 12; ++i)
        stats.addConsumed();
    EXPECT_EQ(stats.counts().pending(), 0u);
}

TEST_F(StreamEngineTest, AudioWhileNotLiveQueuesNothing)
{
    engine.appendAudio(*programmeBuffer(), {});
    engine.start(plan({{"rtmp://a/app", "live_k3y", true, {.connectDelay = std::nullopt}}}), frames());
    engine.appendAudio(*programmeBuffer(), {});
    const auto counts = engine.audioQueueStats().counts();
    EXPECT_EQ(counts.produced + counts.consumed + counts.dropped, 0u);
}

TEST_F(StreamEngineTest, LiveAudioReachesEveryStreamWithItsTimeAndIsTracedAtStop)
{
    goLive(plan({{"rtmp://a/app"}, {"rtmp://b/app"}}));
    ASSERT_EQ(engine.state().kind, Kind::live);
    const AudioTime untimed {0, 4800, 48'000};
    const AudioTime timed {123'456'789, 9600, 48'000};
    engine.appendAudio(*programmeBuffer(), untimed);
    engine.appendAudio(*programmeBuffer(), timed);
    ASSERT_TRUE(test::waitFor(
        [&] { return streamTo("rtmp://a/app")->audioAppended() == 2 && streamTo("rtmp://b/app")->audioAppended() == 2; },
        kPatience));
    EXPECT_EQ(kit.mixers()[0]->appendedTimes(), (std::vector<AudioTime> {untimed, timed}));

    test::StandardErrorCapture capture;
    engine.stop();
    EXPECT_EQ(capture.text(), "STREAM audio queue produced=2 consumed=2 pending=0 dropped=0\n");
}

// Sound the mixer handed on before a stop reaches each stream before that stream closes, however
// far behind its output's thread is: the encode is shared, so a block left out would be a gap in
// the sound of every destination still live.
TEST_F(StreamEngineTest, AStopHandsEveryBlockAnOutputHoldsToItsStreamBeforeClosingIt)
{
    goLive(plan({{"rtmp://a/app"}}));
    ASSERT_EQ(engine.state().kind, Kind::live);
    auto a = streamTo("rtmp://a/app");
    a->audioGate.hold();
    for (int block = 0; block < 3; ++block)
        engine.appendAudio(*programmeBuffer(), {});
    ASSERT_TRUE(test::waitFor([&] { return kit.mixers()[0]->delivered() == 3; }, kPatience));
    engine.stop();
    // Opened once the close has begun, the output's thread still in its first append.
    std::thread opener([&] {
        std::this_thread::sleep_for(300ms);
        a->audioGate.open();
    });
    settle([&] { return engine.state().kind == Kind::idle; });
    opener.join();
    EXPECT_EQ(a->audioAppended(), 3u);
    EXPECT_TRUE(a->closed());
}

class StreamEngineFullQueueTest : public StreamEngineTest {
protected:
    // Live with the mixer holding the pump in its first append, then 128 packets queued and one
    // refused.
    void overflowEngineQueue()
    {
        goLive(plan({{"rtmp://a/app"}}));
        ASSERT_EQ(engine.state().kind, Kind::live);
        kit.mixers()[0]->appendGate.hold();
        engine.appendAudio(*programmeBuffer(), {});
        ASSERT_TRUE(test::waitFor([&] { return engine.audioQueueStats().counts().consumed == 1; }, kPatience));
        for (int i = 0; i < 129; ++i)
            engine.appendAudio(*programmeBuffer(), {});
        const auto counts = engine.audioQueueStats().counts();
        EXPECT_EQ(counts.produced, 129u);
        EXPECT_EQ(counts.dropped, 1u);
        EXPECT_EQ(engine.state().kind, Kind::live);
    }
};

TEST_F(StreamEngineFullQueueTest, OneRefusedPacketStopsTheStream)
{
    overflowEngineQueue();
    kit.mixers()[0]->appendGate.open();
    settle([&] { return engine.state().kind != Kind::live; });
    EXPECT_EQ(engine.state(), StreamEngine::State::failed(StreamEngine::kAudioFellBehind));
    EXPECT_TRUE(engine.destinationStates().empty());
    settle([&] { return kit.mixers()[0]->stopped; });
    EXPECT_EQ(engine.state(), StreamEngine::State::failed(StreamEngine::kAudioFellBehind));
}

TEST_F(StreamEngineFullQueueTest, ADropNoticedAfterLeavingLiveChangesNothing)
{
    overflowEngineQueue();
    kit.mixers()[0]->appendGate.open();
    engine.stop(); // the pump has reported its drop by the time stop has joined it
    settle([&] { return engine.state().kind == Kind::idle; });
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(engine.state().kind, Kind::idle);
}

TEST_F(StreamEngineTest, ADestinationWhoseAudioFellBehindIsStoppedAloneAndSaysSo)
{
    auto destinations = plan({{"rtmp://a/app"}, {"rtmp://b/app"}});
    goLive(destinations);
    ASSERT_EQ(engine.state().kind, Kind::live);
    auto a = streamTo("rtmp://a/app");
    auto b = streamTo("rtmp://b/app");
    b->audioGate.hold();
    // One more than b's consumer and queue can hold, each offered to both before the next. Each
    // buffer also waits for a to take it, as sound comes in real time: a loaded machine must not
    // make a fall behind too.
    const auto& mixer = kit.mixers()[0];
    for (std::uint64_t sent = 1; sent <= 130; ++sent) {
        engine.appendAudio(*programmeBuffer(), {});
        ASSERT_TRUE(
            test::waitFor([&] { return mixer->delivered() == sent && a->audioAppended() == sent; }, kPatience));
    }
    EXPECT_EQ(text(destinations[1]), "Live");

    b->audioGate.open();
    settle([&] { return text(destinations[1]) != "Live"; });
    EXPECT_EQ(text(destinations[1]), StreamEngine::kDestinationAudioFellBehind);
    EXPECT_TRUE(b->closed());
    EXPECT_FALSE(a->closed());
    EXPECT_EQ(engine.state().kind, Kind::live);
    EXPECT_EQ(engine.audioQueueStats().counts().dropped, 0u);

    // No more pictures for b; the watch leaves its text alone; a keeps sound and pictures.
    const auto bSamples = b->samples.size();
    const auto aSamples = a->samples.size();
    scheduler.advance(2100ms);
    EXPECT_EQ(b->samples.size(), bSamples);
    EXPECT_GT(a->samples.size(), aSamples);
    EXPECT_EQ(text(destinations[1]), StreamEngine::kDestinationAudioFellBehind);
    EXPECT_EQ(text(destinations[0]), "Live");
    const auto bAudio = b->audioAppended();
    engine.appendAudio(*programmeBuffer(), {});
    ASSERT_TRUE(test::waitFor([&] { return a->audioAppended() == 131; }, kPatience));
    EXPECT_EQ(b->audioAppended(), bAudio);
}

// Three destinations live, programme sound from an audio thread of its own, then a stop while it
// still runs. Run under TSan this shows the queue handle's hand-over and the pumps are sound.
TEST_F(StreamEngineTest, AudioFromItsOwnThreadWhileLiveThenStop)
{
    goLive(plan({{"rtmp://a/app"}, {"rtmp://b/app"}, {"rtmps://c/app"}}));
    ASSERT_EQ(engine.state().kind, Kind::live);
    const std::vector streams {streamTo("rtmp://a/app"), streamTo("rtmp://b/app"), streamTo("rtmps://c/app")};
    std::atomic<bool> running {true};
    std::thread audio([&] {
        auto buffer = programmeBuffer();
        std::int64_t sampleTime = 0;
        std::uint64_t sent = 0;
        auto keptUp = [&] {
            return engine.audioQueueStats().counts().pending() < 64
                && std::all_of(streams.begin(), streams.end(),
                               [&](const auto& stream) { return stream->audioAppended() + 64 > sent; });
        };
        while (running.load()) {
            // Paced by the pumps and the streams, as real time paces them: a loaded machine must
            // not make them fall behind.
            if (keptUp()) {
                ++sent;
                engine.appendAudio(*buffer, {0, sampleTime, 48'000});
                sampleTime += 1024;
            }
            std::this_thread::sleep_for(1ms);
        }
    });
    for (int step = 0; step < 100; ++step) {
        scheduler.advance(40ms);
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(1ms);
    }
    // Sound has reached every stream while live, however the machine scheduled the threads.
    EXPECT_TRUE(test::waitFor(
        [&] {
            return std::all_of(streams.begin(), streams.end(),
                               [](const auto& stream) { return stream->audioAppended() >= 20; });
        },
        kPatience));
    engine.stop();
    running = false;
    audio.join();
    settle([&] { return engine.state().kind == Kind::idle; });
    for (const auto& stream : streams) {
        EXPECT_EQ(stream->samples.size(), 101u) << stream->connection->url;
    }
    EXPECT_EQ(engine.audioQueueStats().counts().dropped, 0u);
    EXPECT_EQ(kit.openObjects(), 0);
}

// ---- Settings

TEST(StreamEngineSettings, CodesAllSixKeysAndRequiresThem)
{
    StreamEngine::Settings settings {1280, 720, 4'500'000, 160'000, 3, 29.97};
    auto json = settings.toJSON();
    EXPECT_EQ(json.size(), 6u);
    EXPECT_EQ(StreamEngine::Settings::fromJSON(json), settings);
    EXPECT_EQ(StreamEngine::Settings::fromJSON(nlohmann::json::parse(
                  R"({"width":1920,"height":1080,"videoBitRate":6000000,"audioBitRate":128000,)"
                  R"("keyFrameInterval":2,"frameRate":25})")),
              StreamEngine::Settings {});
    for (const char* key : {"width", "height", "videoBitRate", "audioBitRate", "keyFrameInterval", "frameRate"}) {
        auto missing = json;
        missing.erase(key);
        EXPECT_FALSE(StreamEngine::Settings::fromJSON(missing)) << key;
        auto wrong = json;
        wrong[key] = "25";
        EXPECT_FALSE(StreamEngine::Settings::fromJSON(wrong)) << key;
    }
    json["keyFrameInterval"] = 1ll << 40;
    EXPECT_FALSE(StreamEngine::Settings::fromJSON(json));
}

// ---- Error texts

TEST(StreamErrorText, MasksEveryOccurrenceOfTheKeyWhateverItIsBuiltFrom)
{
    struct Row {
        std::string text;
        std::string key;
        std::string expected;
    };
    const std::vector<Row> rows {
        {"rtmp://h/app/abc?x=abc", "abc", "rtmp://h/app/••••?x=••••"},
        {"aaaa", "aa", "••••"},
        {"xaaay", "aa", "x••••y"},
        {"no key here", "k3y", "no key here"},
        {"key • here", "•", ""},
        {"a••••", "a•", "•••••••"},
        {"anything", "", "anything"},
    };
    for (const auto& row : rows) {
        auto result = StreamErrorText::scrub(row.text, row.key);
        EXPECT_EQ(result, row.expected) << row.text << " / " << row.key;
        if (!row.key.empty()) {
            EXPECT_EQ(result.find(row.key), std::string::npos);
        }
    }
    EXPECT_EQ(StreamErrorText::describe("NetConnection.Connect.Rejected", "Rejected"), "•••• — check the stream key.");
}

} // namespace
} // namespace palomir

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
