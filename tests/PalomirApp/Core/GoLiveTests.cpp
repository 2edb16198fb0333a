// Going live from the application state: what go-live prepares (frame rate, canvas, NDI discovery
// paused, programme sound), and a real stream to nginx and node-media-server on loopback at once,
// stopped by the one stop-live routine; every recording is read back with ffprobe.
#include "Core/AppState.h"
#include "Core/ProgrammeFrameLoop.h"
#include "Core/StreamingControl.h"
#include "Engines/Capture/NDISources.h"
#include "Engines/Program/ProgramAudio.h"
#include "Engines/Program/ProgramCompositor.h"
#include "Engines/Program/StreamEngine.h"
#include "TestSupport/App/AddedDestination.h"
#include "TestSupport/App/TestAppEnvironment.h"
#include "TestSupport/FilesHolding.h"
#include "TestSupport/LiveRecordingChecks.h"
#include "TestSupport/MainLoop.h"
#include "TestSupport/NginxLivePeer.h"
#include "TestSupport/NodeMediaServerPeer.h"
#include "TestSupport/Sanitizers.h"
#include "TestSupport/StandardErrorCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace palomir {
namespace {

using namespace std::chrono_literals;
using Source = ProgramCompositor::Source;
using Kind = StreamEngine::State::Kind;
namespace fs = std::filesystem;

constexpr auto kGoLivePatience = 30s;
constexpr auto kLiveFor = 5s;
constexpr double kStreamRate = 25;

// The programme's frame rate follows a capture card on programme only when its signal reports one.
TEST(GoLiveTest, TheFrameRateFollowsOnlyACaptureCardThatReportsOne)
{
    struct Case {
        const char* name;
        Source programme;
        double cardRate;
        double expected;
    };
    const std::vector<Case> cases = {
        {"black", Source::black(), 50, 29.97},
        {"media slot", Source::slot(1), 50, 29.97},
        {"USB camera", Source::channel(1), 50, 29.97},
        {"NDI source", Source::channel(2), 50, 29.97},
        {"capture card at 0", Source::channel(0), 0, 29.97},
        {"capture card at 50", Source::channel(0), 50, 50},
    };
    test::TestAppEnvironment environment;
    AppState& state = environment.state();
    state.capture().channelSources.set(
        {{0, VideoSource::deckLink(0)}, {1, VideoSource::camera("usb-1:Video")}, {2, VideoSource::ndi("STUDIO (A)")}});
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        RecorderEngine::ChannelSnapshot snapshot;
        snapshot.frameRate = row.cardRate;
        state.capture().channels.set({snapshot});
        state.streamEngine().settings.frameRate = 29.97;
        state.compositor().canvas = {640, 360};
        state.compositor().program = row.programme;
        state.streamingControl().goLive();
        EXPECT_EQ(state.streamEngine().settings.frameRate, row.expected);
        EXPECT_EQ(state.compositor().canvas, (ProgramCompositor::CanvasSize {1920, 1080}));
    }
}

// The engine refuses with its sentence; NDI discovery has been paused all the same.
TEST(GoLiveTest, EveryDestinationOffLeavesTheEnginesSentenceWithDiscoveryPaused)
{
    test::TestAppEnvironment environment(test::TestAppEnvironment::Clock::qt);
    environment.ndiRuntime = true;
    AppState& state = environment.state();
    NDISources& discovery = environment.environment().ndiSources;
    discovery.start();
    ASSERT_TRUE(test::runEventsUntil([&] { return discovery.hasFinder(); }, kGoLivePatience));
    state.streamingControl().setDestinations(
        {StreamDestination(UUID::random(), "Off", "rtmp://127.0.0.1:1/live", false)});

    state.streamingControl().goLive();
    EXPECT_EQ(state.streamEngine().state(), StreamEngine::State::failed(StreamEngine::kNoDestinationEnabled));
    EXPECT_FALSE(discovery.hasFinder());
    EXPECT_EQ(state.streamingControl().liveCommandTitle(), std::string("Go Live"));
}

// The stream engine's published sent count, watched for the moments it moves.
class SentCountMoves {
public:
    explicit SentCountMoves(const StreamEngine& engine) : engine_(engine), last_(engine.framesSent()) {}

    void look()
    {
        const auto count = engine_.framesSent();
        if (count == last_)
            return;
        last_ = count;
        moves_.emplace_back(std::chrono::steady_clock::now(), count);
    }
    // Frames per second between the first and the last move seen.
    double rate() const
    {
        if (moves_.size() < 2)
            return 0;
        const double seconds = std::chrono::duration<double>(moves_.back().first - moves_.front().first).count();
        return static_cast<double>(moves_.back().second - moves_.front().second) / seconds;
    }
    std::string describe() const
    {
        std::string text;
        for (const auto& [at, count] : moves_)
            text += std::to_string(count) + " ";
        return text + "frames at the moves";
    }

private:
    const StreamEngine& engine_;
    std::uint64_t last_;
    std::vector<std::pair<std::chrono::steady_clock::time_point, std::uint64_t>> moves_;
};

// One destination on each server goes live; the stream pulls one programme frame per period (the
// loop, running beside it, ticks nothing: a 2 s dissolve still takes 2 s); the stop-live routine
// ends at idle and resumes NDI discovery; both servers recorded H.264 and AAC for about as long.
// No stream key reaches a trace or any file the run wrote.
TEST(GoLiveTest, TwoServersGoLiveTogetherAndTheStopRoutineEndsAtIdle)
{
    const test::NginxLivePeer nginx(PALOMIR_STREAMING_PEER_DIR);
    ASSERT_TRUE(nginx.started()) << "the nginx fixture did not start";
    test::NodeMediaServerPeer nodeMediaServer(PALOMIR_NODE_MEDIA_SERVER_DIR,
                                              fs::path(PALOMIR_STREAMING_PEER_DIR).parent_path() / "streaming-nms");
    ASSERT_NE(nodeMediaServer.port(), 0) << nodeMediaServer.transcript();
    test::StandardErrorCapture trace;
    test::TestAppEnvironment environment(test::TestAppEnvironment::Clock::qt, test::TestAppEnvironment::Secrets::memory,
                                         test::TestAppEnvironment::Streams::ffmpeg);
    environment.ndiRuntime = true;
    AppState& state = environment.state();
    const std::string nginxKey = "goLiveSecretNginx7", nodeKey = "goLiveSecretNode3";
    test::addDestination(state, "nginx", nginx.liveURL(), nginxKey);
    test::addDestination(state, "node", nodeMediaServer.liveURL(), nodeKey);
    state.streamEngine().settings.frameRate = kStreamRate;
    // A slot on programme: the synthetic driver carries the programme sound.
    state.compositor().program = Source::slot(1);

    state.streamingControl().goLiveOrStop();
    ASSERT_TRUE(test::runEventsUntil([&] { return state.streamEngine().state().kind == Kind::live; }, kGoLivePatience))
        << state.streamEngine().state().message;
    EXPECT_TRUE(state.programAudio().syntheticRunning());
    EXPECT_EQ(state.streamingControl().liveCommandTitle(), std::string("Stop Stream"));
    const auto wentLive = std::chrono::steady_clock::now();
    // The sent count moves once a rate window closes: the rate is read between two such moves.
    SentCountMoves moves(state.streamEngine());

    state.programmeFrameLoop().startCanvas();
    ProgramCompositor& compositor = state.compositor();
    compositor.transitionSeconds = 2;
    compositor.preview = Source::slot(2);
    compositor.startTransition();
    const auto dissolveBegan = std::chrono::steady_clock::now();
    ASSERT_TRUE(test::runEventsUntil(
        [&] {
            moves.look();
            return !compositor.isTransitioning();
        },
        kGoLivePatience));
    EXPECT_GE(std::chrono::steady_clock::now() - dissolveBegan, 1800ms);
    test::runEventsUntil(
        [&] {
            moves.look();
            return std::chrono::steady_clock::now() - wentLive >= kLiveFor;
        },
        kGoLivePatience);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wentLive).count();
#if !defined(PALOMIR_UNDER_ASAN) && !defined(PALOMIR_UNDER_TSAN)
    // Only a plain build renders and encodes 1080p in real time.
    EXPECT_NEAR(moves.rate(), kStreamRate, 3) << moves.describe();
#endif

    state.streamingControl().goLiveOrStop();
    EXPECT_TRUE(test::runEventsUntil([&] { return state.streamEngine().state().kind == Kind::idle; }, kGoLivePatience));
    EXPECT_TRUE(test::runEventsUntil([&] { return environment.environment().ndiSources.hasFinder(); }, kGoLivePatience));
    state.programmeFrameLoop().cancel();

    test::expectLiveRecording(nginx.recording(nginxKey), seconds);
    test::expectLiveRecording(nodeMediaServer.recording(nodeKey), seconds);
    for (const auto& key : {nginxKey, nodeKey}) {
        EXPECT_EQ(trace.text().find(key), std::string::npos) << key;
        EXPECT_TRUE(test::filesHolding(environment.home(), key).empty()) << key;
    }
}

} // namespace
} // namespace palomir
