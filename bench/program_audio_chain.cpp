// Programme audio on the audio thread: 60 s of 1024-frame buffers through the sink in its costliest
// case (a channel pair picked from four inputs, a dissolve with the incoming lane, the programme
// gain, two audible clips, the meter), at a 48 kHz device and at a 44.1 kHz one (lanes and clips
// then resampled as they are mixed), beside the ffmpeg command line mixing three sine sources
// with the same gains over the same length. Then the lanes' 44.1 → 48 kHz conversion of 60 s
// beside `ffmpeg -af aresample=48000` on the same samples. Goals: the sink at most 1.0× ffmpeg's
// CPU time and no single delivery above 50 µs; the conversion within 1.1× of ffmpeg's.
#include "Engines/Program/AudioSink.h"
#include "Engines/Program/ClipAudioRing.h"
#include "Engines/Program/ClipMix.h"
#include "Engines/Program/PeakBox.h"
#include "Engines/Program/ProgramSourceAudio.h"

#include "TestSupport/PCMSignals.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace palomir;
using Key = ProgramSourceAudio::SourceKey;

namespace {

constexpr double kSeconds = 60;
constexpr std::uint32_t kFrames = 1024;
constexpr float kProgrammeGain = 0.5f;
constexpr float kClipGains[] = {0.8f, 0.6f};
// Queued buffers kept ahead of the sink, as running sources keep them.
constexpr std::size_t kHeadStart = 4;

double threadCPUSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct CLIRun {
    double cpuSeconds = 0;
    double wallSeconds = 0;
};

// ffmpeg's own -benchmark figures (user + system CPU, and real time) for `arguments`.
CLIRun ffmpegBenchmark(const std::string& arguments)
{
    const std::string command = "ffmpeg -nostdin -hide_banner -benchmark " + arguments + " -f null - 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    CLIRun run;
    char line[512];
    while (pipe && std::fgets(line, sizeof line, pipe.get())) {
        double user = 0;
        double system = 0;
        double real = 0;
        if (std::sscanf(line, "bench: utime=%lfs stime=%lfs rtime=%lfs", &user, &system, &real) == 3)
            run = {user + system, real};
    }
    return run;
}

std::vector<PCMBufferRef> sineBuffers(double rate, int channels, double frequency, float amplitude)
{
    const auto count = static_cast<std::size_t>(std::ceil(kSeconds * rate / kFrames));
    std::vector<PCMBufferRef> buffers;
    for (std::size_t i = 0; i < count; ++i)
        buffers.push_back(
            test::sineBuffer(rate, channels, frequency, amplitude, static_cast<std::int64_t>(i * kFrames), kFrames));
    return buffers;
}

void SinkDeliverWorstCase(benchmark::State& state)
{
    const double deviceRate = static_cast<double>(state.range(0));
    // Four device channels, the programme pair being the last two.
    const auto device = sineBuffers(deviceRate, 4, 440, 0.4f);
    const auto incoming = sineBuffers(48000, 2, 550, 0.4f);
    const auto clip = sineBuffers(48000, 2, 660, 0.4f);
    double cpu = 0;
    std::vector<double> deliveries; // seconds each, over every iteration
    double worstCPU = 0;
    for (auto _ : state) {
        ProgramSourceAudio lanes;
        ClipMix clips;
        AudioSink sink(lanes);
        PeakBox peaks;
        sink.setHandler([](const ConstPCMBufferRef& buffer, const AudioTime&) { benchmark::DoNotOptimize(buffer); });
        sink.setGain(kProgrammeGain);
        sink.setChannels(2, 3);
        sink.setExtras([&] { return clips.isAudible(); }, [&](PCMBuffer& out) { clips.mix(out); });
        lanes.beginCrossfade(Key::incomingDevice());
        lanes.setCrossfadeProgress(0.5);
        std::vector<std::shared_ptr<ClipAudioRing>> rings;
        for (int slot = 0; slot < 2; ++slot) {
            rings.push_back(std::make_shared<ClipAudioRing>());
            rings.back()->setOpen(true);
            clips.add(slot, rings.back());
            clips.setGain(slot, kClipGains[slot]);
        }
        std::size_t fed = 0;
        double wall = 0;
        for (const auto& buffer : device) {
            // The sources' side, not timed: keep the incoming lane and the clips ahead of the sink.
            while (lanes.queuedBuffers().second < kHeadStart)
                lanes.submit(*incoming[fed++ % incoming.size()], Key::incomingDevice());
            for (const auto& ring : rings)
                while (ring->queuedBuffers() < kHeadStart)
                    ring->write(clip[fed++ % clip.size()]);

            const double cpuStart = threadCPUSeconds();
            const auto start = std::chrono::steady_clock::now();
            sink.deliver(buffer, {}, peaks, true);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const double cpuSeconds = threadCPUSeconds() - cpuStart;
            cpu += cpuSeconds;
            worstCPU = std::max(worstCPU, cpuSeconds);
            wall += seconds;
            deliveries.push_back(seconds);
        }
        state.SetIterationTime(wall);
    }
    const CLIRun cli = ffmpegBenchmark(
        "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=60 "
        "-f lavfi -i sine=frequency=550:sample_rate=48000:duration=60 "
        "-f lavfi -i sine=frequency=660:sample_rate=48000:duration=60 "
        "-filter_complex \"[0]aformat=channel_layouts=stereo[a];[1]aformat=channel_layouts=stereo[b];"
        "[2]aformat=channel_layouts=stereo[c];[a][b][c]amix=inputs=3:normalize=0:weights=0.7071 0.7071 0.8,"
        "volume=0.5\"");
    const double ourCPU = cpu / static_cast<double>(state.iterations());
    state.counters["deliveries"] = static_cast<double>(device.size());
    state.counters["our_cpu_ms"] = ourCPU * 1e3;
    // On a shared machine the worst single delivery includes being preempted; its CPU time and the
    // 99.9th percentile show the chain's own cost.
    std::sort(deliveries.begin(), deliveries.end());
    state.counters["worst_deliver_us"] = deliveries.back() * 1e6;
    state.counters["worst_deliver_cpu_us"] = worstCPU * 1e6;
    state.counters["median_deliver_us"] = deliveries[deliveries.size() / 2] * 1e6;
    state.counters["p999_deliver_us"] = deliveries[deliveries.size() * 999 / 1000] * 1e6;
    state.counters["ffmpeg_cpu_ms"] = cli.cpuSeconds * 1e3;
    state.counters["ratio_to_ffmpeg"] = cli.cpuSeconds > 0 ? ourCPU / cli.cpuSeconds : 0;
}

void LaneConversion44to48(benchmark::State& state)
{
    const auto source = sineBuffers(44100, 2, 1000, 0.5f);
    const std::filesystem::path raw = std::filesystem::temp_directory_path() / "palomir-bench-44k1.f32";
    {
        // The same samples for ffmpeg, interleaved as its raw float input wants them.
        std::ofstream file(raw, std::ios::binary);
        for (const auto& buffer : source)
            for (std::uint32_t i = 0; i < buffer->frameLength(); ++i)
                for (int c = 0; c < 2; ++c)
                    file.write(reinterpret_cast<const char*>(buffer->floatChannel(c) + i), sizeof(float));
    }
    double cpu = 0;
    for (auto _ : state) {
        ProgramSourceAudio lanes;
        lanes.setSource(Key::channel(0));
        auto programme = PCMBuffer::makeFloat(48000, 2, kFrames);
        programme->setFrameLength(kFrames);
        double wall = 0;
        for (const auto& buffer : source) {
            const double cpuStart = threadCPUSeconds();
            const auto start = std::chrono::steady_clock::now();
            lanes.submit(*buffer, Key::channel(0));
            wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            cpu += threadCPUSeconds() - cpuStart;
            while (lanes.queuedBuffers().first > kHeadStart)
                lanes.mix(*programme);
        }
        state.SetIterationTime(wall);
    }
    const CLIRun cli = ffmpegBenchmark("-f f32le -ar 44100 -ac 2 -i " + raw.string() + " -af aresample=48000");
    std::filesystem::remove(raw);
    const double ourCPU = cpu / static_cast<double>(state.iterations());
    state.counters["our_cpu_ms"] = ourCPU * 1e3;
    state.counters["ffmpeg_cpu_ms"] = cli.cpuSeconds * 1e3;
    state.counters["ratio_to_ffmpeg"] = cli.cpuSeconds > 0 ? ourCPU / cli.cpuSeconds : 0;
}

} // namespace

BENCHMARK(SinkDeliverWorstCase)->Arg(48000)->Arg(44100)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(LaneConversion44to48)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_MAIN();
