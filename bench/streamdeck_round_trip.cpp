// The Stream Deck round trip, request line sent to "accepted" line read, by a loopback line client
// on a thread of its own: through the application state (the request hops to the main thread,
// which also runs the programme frame loop at 50 fps and the 0.25 s status tick, and is answered
// with the state's snapshot), beside the bare bridge answering on its own listener thread, as its
// tests' host does, the two requests taken in turn in the same run. Median and p99 milliseconds of
// each and the ratios.
#include "Percentile.h"
#include "Core/AppState.h"
#include "Core/ProgrammeFrameLoop.h"
#include "Core/StreamDeckGlue.h"
#include "Engines/Program/StreamEngine.h"
#include "Panels/StreamDeck/StreamDeckBridge.h"
#include "System/SettingsStore.h"
#include "TestSupport/App/TestAppEnvironment.h"
#include "TestSupport/CoreApplication.h"
#include "TestSupport/LineClient.h"
#include "TestSupport/MainLoop.h"
#include "TestSupport/StreamDeckLines.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using palomir::bench::percentile;
using json = nlohmann::json;
using palomir::StreamDeckBridge;
using palomir::test::LineClient;
using palomir::test::TestAppEnvironment;

constexpr int kRequests = 5000;
constexpr double kLoopRate = 50;
constexpr const char* kPairingCode = "271828";
constexpr auto kAnswerPatience = 5s;

// The next line of that type; none when it did not come in time.
std::optional<json> awaitLine(LineClient& client, const std::string& type)
{
    const auto deadline = std::chrono::steady_clock::now() + kAnswerPatience;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto text = client.nextLine(kAnswerPatience);
        if (!text)
            return std::nullopt;
        json response = json::parse(*text, nullptr, false);
        if (!response.is_discarded() && response.value("type", "") == type)
            return response;
    }
    return std::nullopt;
}

// A client paired with the code, with the line of its "status" request; none when pairing failed.
struct PairedClient {
    explicit PairedClient(std::uint16_t port) : client(port) {}
    LineClient client;
    std::string request;
    std::vector<double> samples;
};

bool pair(PairedClient& paired)
{
    paired.client.send(palomir::test::deckPairLine(kPairingCode));
    const auto answer = awaitLine(paired.client, "pair");
    if (!answer || !answer->value("ok", false))
        return false;
    paired.request = palomir::test::deckCommandLine(answer->value("token", ""), {{"action", "status"}});
    return true;
}

bool roundTrip(PairedClient& paired)
{
    const auto sent = std::chrono::steady_clock::now();
    paired.client.send(paired.request);
    if (!awaitLine(paired.client, "accepted"))
        return false;
    paired.samples.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count());
    return true;
}

// On a thread of its own while the main thread runs its events: the two links' requests taken in
// turn, so both see the same load. False when a request went unanswered.
bool measure(PairedClient& throughState, PairedClient& bareBridge)
{
    std::atomic<bool> done = false;
    bool answered = false;
    std::thread client([&] {
        answered = pair(throughState) && pair(bareBridge);
        for (int i = 0; answered && i < kRequests; ++i)
            answered = roundTrip(throughState) && roundTrip(bareBridge);
        done = true;
    });
    palomir::test::runEventsUntil([&] { return done.load(); }, std::chrono::minutes(5));
    client.join();
    return answered;
}

void StreamDeckRoundTrip(benchmark::State& state)
{
    TestAppEnvironment environment(TestAppEnvironment::Clock::qt);
    environment.environment().ports.streamDeckPort = 0;
    environment.settings().setString(StreamDeckBridge::kPairingCodeKey, kPairingCode);
    palomir::AppState& app = environment.state();
    app.streamEngine().settings.frameRate = kLoopRate;
    app.programmeFrameLoop().startCanvas();
    app.streamDeckGlue().setStreamDeckEnabled(true);
    app.streamDeckGlue().applyStreamDeckSettings();
    palomir::test::runEventsUntil([&] { return app.surfaces().streamDeckStatus.get().listening; });

    palomir::SettingsStore bareSettings(environment.home() / "bare-bridge.json");
    bareSettings.setString(StreamDeckBridge::kPairingCodeKey, kPairingCode);
    StreamDeckBridge bare(bareSettings);
    std::atomic<std::uint16_t> barePort = 0;
    bare.setOnStatus([&](const StreamDeckBridge::Status& status) {
        if (status.listening)
            barePort = status.port;
    });
    bare.setOnCommand([](const palomir::StreamDeckProtocol::Request&, StreamDeckBridge::CommandReply reply) {
        reply(StreamDeckBridge::Snapshot {});
    });
    bare.start(0);
    palomir::test::runEventsUntil([&] { return barePort.load() != 0; });

    for (auto _ : state) {
        PairedClient throughState(app.surfaces().streamDeckStatus.get().port);
        PairedClient bareBridge(barePort);
        if (!measure(throughState, bareBridge)) {
            state.SkipWithError("a request went unanswered");
            return;
        }
        const double stateMedian = percentile(throughState.samples, 0.5);
        const double bareMedian = percentile(bareBridge.samples, 0.5);
        const double stateP99 = percentile(throughState.samples, 0.99);
        const double bareP99 = percentile(bareBridge.samples, 0.99);
        state.counters["state_median_ms"] = stateMedian;
        state.counters["state_p99_ms"] = stateP99;
        state.counters["bridge_median_ms"] = bareMedian;
        state.counters["bridge_p99_ms"] = bareP99;
        state.counters["ratio_median"] = stateMedian / bareMedian;
        state.counters["ratio_p99"] = stateP99 / bareP99;
    }
    app.programmeFrameLoop().stopCanvas();
}

} // namespace

int main(int argc, char** argv)
{
    palomir::test::coreApplication();
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("StreamDeckRoundTrip", StreamDeckRoundTrip)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
