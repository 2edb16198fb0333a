// Programme rendering at 1080p, mode by mode, beside the ffmpeg command line running the matching
// filter graph on the same frames with the same thread count. ffmpeg's figure is its wall time with
// the graph less its wall time with only the sources and the sink (`-benchmark`, null output), per
// frame; both run in the same benchmark, one after the other, so the shared machine's load falls on
// both alike, and the ratio (ours / ffmpeg) is the figure to read. Goals: dissolve + keyed lower
// third at most 0.5 of ffmpeg's time; programme plus preview within 15 ms on 2 threads. A keyed
// still is keyed once per key and cached (ffmpeg keys every frame): `key_change_ms` is the frame
// on which the key changed.
#include "Engines/Program/ProgramCompositor.h"
#include "Models/MediaSlotStore.h"
#include "PixelBuffer/PixelBuffer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace {

using palomir::ProgramCompositor;
using Source = ProgramCompositor::Source;

constexpr int kOurFrames = 60;
constexpr int kFfmpegFrames = 100;
constexpr double kOpacity = 0.5;

enum Mode { passthrough, fit720, fit480, dissolve, lowerThird, keyed, fadeToBlack, dissolveKeyed, everything };

struct Fixture {
    ~Fixture() { std::filesystem::remove_all(folder); }

    std::filesystem::path folder;
    std::filesystem::path a1080, b1080, a720, a480;
    palomir::MediaSlotStore store{"."};
    std::vector<palomir::MediaSlot> slots;
};

bool programRenderFfmpeg(const std::string& arguments)
{
    return std::system(("ffmpeg -nostdin -v error -y " + arguments).c_str()) == 0;
}

// A raw picture file as an ffmpeg input read over and over.
std::string programRenderRaw(const std::filesystem::path& file, const char* size, const char* format = "bgra")
{
    return std::string("-stream_loop -1 -framerate 25 -f rawvideo -pix_fmt ") + format + " -s " + size + " -i '"
           + file.string() + "' ";
}

// Frames and lower thirds made once by the ffmpeg command line in a temporary folder.
const Fixture& programRenderFixture()
{
    static const Fixture fixture = [] {
        Fixture f;
        f.folder = std::filesystem::temp_directory_path() / ("palomir-render-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(f.folder);
        f.a1080 = f.folder / "a1080.raw";
        f.b1080 = f.folder / "b1080.raw";
        f.a720 = f.folder / "a720.raw";
        f.a480 = f.folder / "a480.raw";
        bool made = programRenderFfmpeg("-f lavfi -i testsrc2=s=1920x1080,format=bgra -frames:v 1 -f rawvideo '"
                                        + f.a1080.string() + "'")
                    && programRenderFfmpeg("-f lavfi -i smptehdbars=s=1920x1080,format=bgra -frames:v 1 -f rawvideo '"
                                           + f.b1080.string() + "'")
                    && programRenderFfmpeg("-f lavfi -i testsrc2=s=1280x720,format=bgra -frames:v 1 -f rawvideo '"
                                           + f.a720.string() + "'")
                    && programRenderFfmpeg("-f lavfi -i testsrc2=s=640x480,format=bgra -frames:v 1 -f rawvideo '"
                                           + f.a480.string() + "'")
                    // A lower third: a band with a box over transparency; and the same on green screen.
                    && programRenderFfmpeg("-f lavfi -i 'color=c=black@0:s=1920x1080,format=rgba,drawbox=x=0:y=780:"
                                           "w=1920:h=220:color=0x203060@0.85:t=fill,drawbox=x=120:y=820:w=900:h=140:"
                                           "color=white:t=fill' -frames:v 1 '"
                                           + (f.folder / "slot-1.png").string() + "'")
                    && programRenderFfmpeg("-f lavfi -i 'color=c=0x00CC26:s=1920x1080,format=rgba,drawbox=x=0:y=780:"
                                           "w=1920:h=220:color=0x203060:t=fill,drawbox=x=120:y=820:w=900:h=140:"
                                           "color=white:t=fill' -frames:v 1 '"
                                           + (f.folder / "slot-2.png").string() + "'");
        for (const char* slot : {"slot-1", "slot-2"})
            made = made
                   && programRenderFfmpeg("-i '" + (f.folder / (std::string(slot) + ".png")).string()
                                          + "' -pix_fmt rgba -f rawvideo '"
                                          + (f.folder / (std::string(slot) + ".rgba")).string() + "'");
        if (!made)
            std::fprintf(stderr, "ffmpeg could not make the benchmark's frames\n");
        f.store = palomir::MediaSlotStore(f.folder);
        f.slots.emplace_back(1, palomir::UUID::random(), "", "slot-1.png", palomir::MediaSlot::Role::overlay,
                             std::nullopt);
        f.slots.emplace_back(2, palomir::UUID::random(), "", "slot-2.png", palomir::MediaSlot::Role::overlay,
                             std::nullopt);
        return f;
    }();
    return fixture;
}

palomir::PixelBufferRef programRenderRead(const std::filesystem::path& file, std::uint32_t width, std::uint32_t height)
{
    palomir::PixelBufferRef picture = palomir::PixelBuffer::make(width, height, palomir::PixelBuffer::Format::BGRA);
    std::ifstream in(file, std::ios::binary);
    for (std::uint32_t y = 0; y < height; ++y)
        in.read(reinterpret_cast<char*>(picture->row(y)), std::streamsize{width} * 4);
    return picture;
}

struct OurTimes {
    double frameMs = 0;
    // Keying the still once, when the key changes (cached after); 0 when the mode has no key.
    double keyMs = 0;
};

// Milliseconds per programme frame (and preview, when asked) of our compositor in the mode.
OurTimes programRenderOurs(Mode mode, unsigned threads, bool withPreview)
{
    const Fixture& f = programRenderFixture();
    ProgramCompositor compositor(threads);
    std::map<std::int64_t, palomir::PixelBufferRef> channels{
        {0, programRenderRead(f.a1080, 1920, 1080)}, {1, programRenderRead(f.b1080, 1920, 1080)},
        {2, programRenderRead(f.a720, 1280, 720)}, {3, programRenderRead(f.a480, 640, 480)}};
    compositor.channelFrames = [&](std::int64_t index) { return channels[index]; };
    compositor.program = Source::channel(mode == fit720 ? 2 : mode == fit480 ? 3 : 0);
    compositor.preview = Source::channel(1);
    if (mode == dissolve || mode == dissolveKeyed || mode == everything)
        compositor.setManualTransitionPosition(kOpacity);
    if (mode == lowerThird || mode == keyed || mode == dissolveKeyed || mode == everything) {
        std::int64_t slot = mode == lowerThird ? 1 : 2;
        compositor.setOverlay(slot, true, 1);
        compositor.tick(kOpacity);
        compositor.chromaKey = palomir::ChromaKey::greenScreen();
        compositor.chromaKey.isEnabled = mode != lowerThird;
    }
    if (mode == fadeToBlack || mode == everything) {
        compositor.ftbActive = true;
        compositor.ftbSeconds = 1;
        compositor.tick(kOpacity);
    }
    if (withPreview)
        compositor.preview = Source::slot(2); // the keyed lower third over the programme source
    auto frame = [&] {
        benchmark::DoNotOptimize(compositor.render(f.slots, f.store));
        if (withPreview)
            benchmark::DoNotOptimize(compositor.renderPreview(f.slots, f.store));
    };
    auto since = [](auto start) {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    OurTimes times;
    frame(); // slides read, cube built
    if (compositor.chromaKey.isEnabled) {
        // A key one step away makes the next frame key the still again.
        compositor.chromaKey.threshold += 0.001;
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(compositor.render(f.slots, f.store));
        times.keyMs = since(start);
    }
    for (int i = 0; i < 3; ++i)
        frame(); // pool filled
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kOurFrames; ++i)
        frame();
    times.frameMs = since(start) / kOurFrames;
    return times;
}

// ffmpeg's wall seconds for kFfmpegFrames through the graph, as `-benchmark` reports them; -1 on failure.
double programRenderFfmpegSeconds(const std::string& inputs, const std::string& graph, unsigned threads)
{
    // `-benchmark` reports at the info level.
    std::string command = "ffmpeg -nostdin -v info -benchmark -filter_threads " + std::to_string(threads) + " "
                          + inputs + "-filter_complex '" + graph + "' -frames:v " + std::to_string(kFfmpegFrames)
                          + " -f null - 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    double seconds = -1;
    char line[512];
    while (pipe && std::fgets(line, sizeof line, pipe.get())) {
        double user, system, real;
        if (std::sscanf(line, "bench: utime=%lfs stime=%lfs rtime=%lfs", &user, &system, &real) == 3)
            seconds = real;
    }
    return seconds;
}

struct FfmpegGraph {
    std::string inputs;
    std::string graph;
    std::string sourcesOnly;
};

FfmpegGraph programRenderGraph(Mode mode)
{
    const Fixture& f = programRenderFixture();
    const std::string a = programRenderRaw(f.a1080, "1920x1080");
    const std::string b = programRenderRaw(f.b1080, "1920x1080");
    const std::string opacity = std::to_string(kOpacity);
    // colorkey's similarity and blend are distances in a cube scaled to 1 across its diagonal.
    const std::string key = "colorkey=0x00CC26:" + std::to_string(0.4 / std::sqrt(3.0)) + ":"
                            + std::to_string(0.1 / std::sqrt(3.0));
    const std::string halfAlpha = "colorchannelmixer=aa=" + opacity;
    // The lower thirds as raw RGBA, so ffmpeg spends no time decoding PNG on every frame.
    const std::string lower = programRenderRaw(f.folder / "slot-1.rgba", "1920x1080", "rgba");
    const std::string green = programRenderRaw(f.folder / "slot-2.rgba", "1920x1080", "rgba");
    const std::string fade = "fade=t=in:st=0:d=8:color=black";
    switch (mode) {
    case passthrough:
        return {}; // nothing for ffmpeg to do: no figure to set beside ours
    case fit720:
        return {programRenderRaw(f.a720, "1280x720"), "[0]scale=1920:1080:flags=bilinear", "[0]null"};
    case fit480:
        return {programRenderRaw(f.a480, "640x480"),
                "[0]scale=1440:1080:flags=bilinear,pad=1920:1080:240:0:color=black@0", "[0]null"};
    case dissolve:
        return {a + b, "[1][0]blend=all_mode=normal:all_opacity=" + opacity, "[1]nullsink;[0]null"};
    case lowerThird:
        return {a + lower, "[1]" + halfAlpha + "[k];[0][k]overlay=format=rgb", "[1]nullsink;[0]null"};
    case keyed:
        return {a + green, "[1]" + key + "," + halfAlpha + "[k];[0][k]overlay=format=rgb", "[1]nullsink;[0]null"};
    case fadeToBlack:
        return {a, "[0]" + fade, "[0]null"};
    case dissolveKeyed:
        return {a + b + green,
                "[1][0]blend=all_mode=normal:all_opacity=" + opacity + "[d];[2]" + key + "," + halfAlpha
                    + "[k];[d][k]overlay=format=rgb",
                "[1]nullsink;[2]nullsink;[0]null"};
    case everything:
        return {a + b + green,
                "[1][0]blend=all_mode=normal:all_opacity=" + opacity + "[d];[2]" + key + "," + halfAlpha
                    + "[k];[d][k]overlay=format=rgb," + fade,
                "[1]nullsink;[2]nullsink;[0]null"};
    }
    return {};
}

void ProgrammeRender(benchmark::State& state)
{
    const auto mode = static_cast<Mode>(state.range(0));
    unsigned threads = static_cast<unsigned>(state.range(1));
    if (threads == 0)
        threads = std::max(1u, std::thread::hardware_concurrency());
    OurTimes ours;
    OurTimes oursWithPreview;
    double ffmpeg = 0;
    for (auto _ : state) {
        ours = programRenderOurs(mode, threads, false);
        if (mode == everything)
            oursWithPreview = programRenderOurs(mode, threads, true);
        FfmpegGraph graph = programRenderGraph(mode);
        if (!graph.graph.empty()) {
            double filtered = programRenderFfmpegSeconds(graph.inputs, graph.graph, threads);
            double sourcesOnly = programRenderFfmpegSeconds(graph.inputs, graph.sourcesOnly, threads);
            ffmpeg = filtered < 0 || sourcesOnly < 0 ? 0 : (filtered - sourcesOnly) * 1000 / kFfmpegFrames;
        }
        state.SetIterationTime(ours.frameMs / 1000);
    }
    state.counters["threads"] = threads;
    state.counters["ours_ms"] = ours.frameMs;
    state.counters["ffmpeg_ms"] = ffmpeg;
    state.counters["ratio"] = ffmpeg > 0 ? ours.frameMs / ffmpeg : 0;
    if (ours.keyMs > 0)
        state.counters["key_change_ms"] = ours.keyMs;
    if (mode == everything)
        state.counters["with_preview_ms"] = oursWithPreview.frameMs;
}

void programRenderArguments(benchmark::internal::Benchmark* bench)
{
    for (int mode = passthrough; mode <= everything; ++mode)
        for (int threads : {2, 0})
            bench->Args({mode, threads});
    bench->ArgNames({"mode", "threads"});
}

} // namespace

BENCHMARK(ProgrammeRender)
    ->Apply(programRenderArguments)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
