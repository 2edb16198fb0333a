// The status timer's pull, four times a second on the main thread, with eight simulated inputs
// prepared as one group: the pull beside RecorderEngine::refresh() alone on the same group, as a
// ratio of the main thread's CPU time (the pull should add little to the refresh it wraps).
#include "Core/AppState.h"
#include "Core/ChannelSourcesControl.h"
#include "Core/IsoRecordingControl.h"
#include "Engines/Capture/RecorderEngine.h"
#include "TestSupport/App/TestAppEnvironment.h"
#include "TestSupport/CoreApplication.h"
#include "TestSupport/MainLoop.h"
#include "TestSupport/ThreadCPUTime.h"
#include "TestSupport/MediaCore/SimControl.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using palomir::test::SimControl;
constexpr int kChannels = 8;
constexpr int kPullsPerRound = 2000;

// The main thread's own CPU time per call: the machine's other load does not count.
template <class Work>
double microsecondsPer(Work work)
{
    const auto began = palomir::test::threadCPUTime();
    for (int i = 0; i < kPullsPerRound; ++i)
        work();
    return std::chrono::duration<double, std::micro>(palomir::test::threadCPUTime() - began).count() / kPullsPerRound;
}

void IsoPullEightChannels(benchmark::State& state)
{
    SimControl::reset();
    for (int i = 0; i < kChannels; ++i)
        SimControl::addDevice({{"topologicalID", 1}, {"subDeviceIndex", i}, {"displayName", "Sim In " + std::to_string(i + 1)}});
    palomir::test::TestAppEnvironment env(palomir::test::TestAppEnvironment::Clock::qt);
    env.deckLinkProbes().devices = &palomir::RecorderEngine::scanDevices;
    palomir::AppState& app = env.state();
    app.capture().codec.set(palomir::RecordingCodec::proRes422Proxy);
    app.deckLinkWatch().rescan();
    if (!palomir::test::runEventsUntil([&] { return app.capture().devices.get().size() == kChannels; }, std::chrono::seconds(60))) {
        state.SkipWithError("the simulator's inputs were not listed");
        return;
    }
    std::map<int, palomir::VideoSource> sources;
    for (int i = 0; i < kChannels; ++i)
        sources.emplace(i, palomir::VideoSource::deckLink(std::uint32_t(i)));
    app.channelSourcesControl().setChannelSources(sources);
    if (!palomir::test::runEventsUntil([&] { return app.capture().recorderState.get() == PALOMIR_RECORDER_READY; }, std::chrono::seconds(60))) {
        state.SkipWithError("the group was not prepared");
        return;
    }

    double pull = 0, refresh = 0;
    for (auto _ : state) {
        pull += microsecondsPer([&] { app.isoRecording().pullRecorderState(); });
        refresh += microsecondsPer([&] { app.recorder().refresh(); });
    }
    const double runs = double(state.iterations());
    state.counters["pull_us"] = pull / runs;
    state.counters["refresh_us"] = refresh / runs;
    state.counters["ratio"] = refresh > 0 ? pull / refresh : 0;
    env.releaseState();
    SimControl::reset();
}

} // namespace

int main(int argc, char** argv)
{
    palomir::test::coreApplication();
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("IsoPullEightChannels", IsoPullEightChannels)
        ->Iterations(5)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
