// Programme rendering at 1080p, mode by mode, beside the ffmpeg command line running the matching
// filter graph on the same frames with the same thread count. Both sides are CPU time of the whole
// work per frame: ours the process's CPU (every thread) over the frames; ffmpeg's the CPU of the
// graph less that of only its sources and sink (`-benchmark`, null output), so its start-up is
// left out. Both draw from pictures held in memory: ffmpeg reads each input once and hands it on
// again every frame (`loop`), so its sources-only run costs next to nothing (read from files every
// frame, two 1080p pictures cost ffmpeg about what dissolving them does, and the difference of two
// runs of that size said nothing). A filter that draws into its input (overlay, fade) copies the
// held picture first, as ours draws into a picture of its own. ffmpeg gets its cheapest graph for
// the work: no pixel-format conversion that ours does not do (a `mix` of the packed pictures beside
// `blend`, which converts them to planar ones; the cheaper of the two counts), the opacity as a
// table on alpha. The sides run interleaved kRuns times; the figures are medians with their spread
// and the ratios are ours / ffmpeg's (lower is better), the load average beside them. A keyed still
// is keyed once per key and cached by us while ffmpeg keys every frame, so keyed modes report two
// ratios of the same work: `ratio` with ours keying every frame (the key nudged each frame) against
// ffmpeg's graph, and `ratio_prekeyed` with ours caching against ffmpeg on a still keyed once
// beforehand. Each mode runs with BGRA channel pictures and with '2vuy' ones, as capture cards
// deliver them (`uyvy` 1): ffmpeg then reads the same '2vuy' frames and its graph ends in BGRA, as
// ours does. Goals: every mode at most 0.15 of ffmpeg's CPU from either; programme plus preview
// within 15 ms on 2 threads (wall time, `with_preview_ms`). With `avx2` 1 our side runs the AVX2
// kernels even where the processor has wider ones, so a machine with AVX-512 measures what one
// with only AVX2 runs too.
#include "Engines/Program/ProgramCompositor.h"
#include "Models/MediaSlotStore.h"
#include "PixelBuffer/PixelBuffer.h"
#include "Render/PictureKernels.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using palomir::PictureKernels;
using palomir::ProgramCompositor;
using Source = ProgramCompositor::Source;

constexpr int kOurFrames = 60;
constexpr int kFfmpegFrames = 100;
constexpr double kOpacity = 0.5;
constexpr int kRuns = 3;

enum Mode { passthrough, fit720, fit480, dissolve, lowerThird, keyed, fadeToBlack, dissolveKeyed, everything };

struct Fixture {
    ~Fixture() { std::filesystem::remove_all(folder); }

    std::filesystem::path folder;
    std::filesystem::path a1080, b1080, a720, a480;
    // The same four pictures as raw '2vuy'.
    std::map<std::filesystem::path, std::filesystem::path> uyvy;
    palomir::MediaSlotStore store{"."};
    std::vector<palomir::MediaSlot> slots;
};

bool programRenderFfmpeg(const std::string& arguments)
{
    return std::system(("ffmpeg -nostdin -v error -y " + arguments).c_str()) == 0;
}

// A raw picture file as an ffmpeg input, read once: the graph holds it (programRenderHeld).
std::string programRenderRaw(const std::filesystem::path& file, const char* size, const char* format = "bgra")
{
    return std::string("-framerate 25 -f rawvideo -pix_fmt ") + format + " -s " + size + " -i '" + file.string() + "' ";
}

// colorkey's similarity and blend are distances in a cube scaled to 1 across its diagonal.
std::string programRenderKey()
{
    return "colorkey=0x00CC26:" + std::to_string(0.4 / std::sqrt(3.0)) + ":" + std::to_string(0.1 / std::sqrt(3.0));
}

// The overlay's opacity as its alpha scaled through a table, the cheapest of ffmpeg's ways.
std::string programRenderHalfAlpha()
{
    return "lutrgb=a=val*" + std::to_string(kOpacity);
}

// Fade to black, halfway through.
std::string programRenderFade()
{
    return "fade=t=in:st=0:d=8:color=black";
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
        for (const auto& picture : {f.a1080, f.b1080, f.a720, f.a480}) {
            f.uyvy[picture] = std::filesystem::path(picture).replace_extension("uyvy");
            const char* size = picture == f.a720 ? "1280x720" : picture == f.a480 ? "640x480" : "1920x1080";
            made = made
                   && programRenderFfmpeg(programRenderRaw(picture, size) + "-frames:v 1 -pix_fmt uyvy422 -f rawvideo '"
                                          + f.uyvy[picture].string() + "'");
        }
        // The green-screen still keyed once, as ours keeps it between key changes.
        made = made
               && programRenderFfmpeg("-i '" + (f.folder / "slot-2.png").string() + "' -vf '"
                                      + programRenderKey() + "' -pix_fmt rgba -f rawvideo '"
                                      + (f.folder / "slot-2-keyed.rgba").string() + "'");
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

// A channel picture from the fixture's raw BGRA file, or from its '2vuy' copy.
palomir::PixelBufferRef programRenderRead(const std::filesystem::path& file, std::uint32_t width, std::uint32_t height,
                                          bool uyvy)
{
    const Fixture& f = programRenderFixture();
    const auto format = uyvy ? palomir::PixelBuffer::Format::UYVY : palomir::PixelBuffer::Format::BGRA;
    palomir::PixelBufferRef picture = palomir::PixelBuffer::make(width, height, format);
    std::ifstream in(uyvy ? f.uyvy.at(file) : file, std::ios::binary);
    for (std::uint32_t y = 0; y < height; ++y)
        in.read(reinterpret_cast<char*>(picture->row(y)), std::streamsize{width} * (uyvy ? 2 : 4));
    return picture;
}

struct OurTimes {
    double frameMs = 0; // wall
    double cpuMs = 0;   // every thread of the process
    // Keying the still once, when the key changes (cached after); 0 when the mode has no key.
    double keyMs = 0;
};

double processCpuSeconds()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Milliseconds per programme frame (and preview, when asked) of our compositor in the mode; with
// `rekey`, the key moves a step each frame so the still is keyed every frame, as ffmpeg keys it.
OurTimes programRenderOurs(Mode mode, unsigned threads, bool uyvy, bool withPreview, bool rekey = false)
{
    const Fixture& f = programRenderFixture();
    ProgramCompositor compositor(threads);
    std::map<std::int64_t, palomir::PixelBufferRef> channels{
        {0, programRenderRead(f.a1080, 1920, 1080, uyvy)}, {1, programRenderRead(f.b1080, 1920, 1080, uyvy)},
        {2, programRenderRead(f.a720, 1280, 720, uyvy)}, {3, programRenderRead(f.a480, 640, 480, uyvy)}};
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
    double nudge = 0.001;
    auto frame = [&] {
        if (rekey) {
            compositor.chromaKey.threshold += nudge;
            nudge = -nudge;
        }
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
    const double cpuBefore = processCpuSeconds();
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kOurFrames; ++i)
        frame();
    times.frameMs = since(start) / kOurFrames;
    times.cpuMs = (processCpuSeconds() - cpuBefore) * 1000 / kOurFrames;
    return times;
}

// ffmpeg's CPU seconds (user and system, every thread) for kFfmpegFrames through the graph, as
// `-benchmark` reports them; -1 on failure. A complex graph takes its thread count from
// -filter_complex_threads (-filter_threads is the simple graphs').
double programRenderFfmpegSeconds(const std::string& inputs, const std::string& graph, unsigned threads)
{
    // `-benchmark` reports at the info level.
    std::string command = "ffmpeg -nostdin -v info -benchmark -filter_complex_threads " + std::to_string(threads) + " "
                          + inputs + "-filter_complex '" + graph + "' -frames:v " + std::to_string(kFfmpegFrames)
                          + " -f null - 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    double seconds = -1;
    char line[512];
    while (pipe && std::fgets(line, sizeof line, pipe.get())) {
        double user, system, real;
        if (std::sscanf(line, "bench: utime=%lfs stime=%lfs rtime=%lfs", &user, &system, &real) == 3)
            seconds = user + system;
    }
    return seconds;
}

// ffmpeg's ways of doing one mode's work; the cheapest of them in each run is its figure.
struct FfmpegGraph {
    std::string inputs;
    std::vector<std::string> graphs;
    std::string sourcesOnly;
};

// A channel picture as an ffmpeg input: the raw BGRA file, or its '2vuy' copy.
std::string programRenderChannel(const std::filesystem::path& file, const char* size, bool uyvy)
{
    return uyvy ? programRenderRaw(programRenderFixture().uyvy.at(file), size, "uyvy422")
                : programRenderRaw(file, size, "bgra");
}

// Every input of the graph, read once, held and handed on again each frame from memory (`loop`):
// input [n] becomes [hn] in each of its ways and in its sources-only run.
FfmpegGraph programRenderHeld(FfmpegGraph graph)
{
    std::string held;
    std::vector<std::pair<std::string, std::string>> labels;
    std::size_t inputs = 0;
    for (std::size_t at = graph.inputs.find("-i "); at != std::string::npos; at = graph.inputs.find("-i ", at + 3))
        ++inputs;
    for (std::size_t n = 0; n < inputs; ++n) {
        const std::string input = "[" + std::to_string(n) + "]", hold = "[h" + std::to_string(n) + "]";
        held += input + "loop=loop=-1:size=1" + hold + ";";
        labels.emplace_back(input, hold);
    }
    auto hold = [&](std::string way) {
        for (const auto& [input, holding] : labels)
            for (std::size_t at = way.find(input); at != std::string::npos; at = way.find(input, at + holding.size()))
                way.replace(at, input.size(), holding);
        return held + way;
    };
    for (std::string& way : graph.graphs)
        way = hold(way);
    if (!graph.sourcesOnly.empty())
        graph.sourcesOnly = hold(graph.sourcesOnly);
    return graph;
}

// From '2vuy' channels ffmpeg's graph ends in BGRA, as ours does.
FfmpegGraph programRenderInBGRA(FfmpegGraph graph, bool uyvy)
{
    if (uyvy)
        for (std::string& way : graph.graphs)
            way += ",format=bgra";
    return graph;
}

// A dissolve of the second of `inputs` over the first two ways, each with the output label `out`:
// `blend` works on planar pictures only, so ffmpeg converts both inputs first (BGRA to planar RGB,
// '2vuy' to planar YUV), which ours does not; `mix` takes the packed pictures as they are.
std::vector<std::string> programRenderDissolves(const std::string& out, const std::string& inputs = "[1][0]")
{
    const std::string opacity = std::to_string(kOpacity);
    return {inputs + "blend=all_mode=normal:all_opacity=" + opacity + out,
            inputs + "mix=inputs=2:weights=" + std::to_string(1 - kOpacity) + " " + opacity + out};
}

// Each dissolve way followed by `rest`.
std::vector<std::string> programRenderThen(std::vector<std::string> ways, const std::string& rest)
{
    for (std::string& way : ways)
        way += rest;
    return ways;
}

// The graph on the still keyed beforehand, for the keyed modes; none for the others.
FfmpegGraph programRenderPrekeyedGraph(Mode mode, bool uyvy)
{
    const Fixture& f = programRenderFixture();
    const std::string a = programRenderChannel(f.a1080, "1920x1080", uyvy);
    const std::string b = programRenderChannel(f.b1080, "1920x1080", uyvy);
    const std::string keyedStill = programRenderRaw(f.folder / "slot-2-keyed.rgba", "1920x1080", "rgba");
    const std::string over = ";[2]" + programRenderHalfAlpha() + "[k];[d][k]overlay=format=rgb";
    switch (mode) {
    case keyed:
        return {a + keyedStill, {"[1]" + programRenderHalfAlpha() + "[k];[0][k]overlay=format=rgb"},
                "[1]nullsink;[0]null"};
    case dissolveKeyed:
        return {a + b + keyedStill, programRenderThen(programRenderDissolves("[d]"), over),
                "[1]nullsink;[2]nullsink;[0]null"};
    case everything:
        return {a + b + keyedStill, programRenderThen(programRenderDissolves("[d]"), over + "," + programRenderFade()),
                "[1]nullsink;[2]nullsink;[0]null"};
    default:
        return {};
    }
}

FfmpegGraph programRenderGraph(Mode mode, bool uyvy)
{
    const Fixture& f = programRenderFixture();
    const std::string a = programRenderChannel(f.a1080, "1920x1080", uyvy);
    const std::string b = programRenderChannel(f.b1080, "1920x1080", uyvy);
    const std::string key = programRenderKey();
    const std::string halfAlpha = programRenderHalfAlpha();
    // The lower thirds as raw RGBA, so ffmpeg spends no time decoding PNG on every frame.
    const std::string lower = programRenderRaw(f.folder / "slot-1.rgba", "1920x1080", "rgba");
    const std::string green = programRenderRaw(f.folder / "slot-2.rgba", "1920x1080", "rgba");
    const std::string keyedOver = ";[2]" + key + "," + halfAlpha + "[k];[d][k]overlay=format=rgb";
    switch (mode) {
    case passthrough:
        // From BGRA nothing for ffmpeg to do: no figure to set beside ours; from '2vuy' the conversion.
        return uyvy ? FfmpegGraph{a, {"[0]null"}, "[0]null"} : FfmpegGraph{};
    case fit720:
        return {programRenderChannel(f.a720, "1280x720", uyvy), {"[0]scale=1920:1080:flags=bilinear"}, "[0]null"};
    case fit480:
        return {programRenderChannel(f.a480, "640x480", uyvy),
                {"[0]scale=1440:1080:flags=bilinear,pad=1920:1080:240:0:color=black@0"}, "[0]null"};
    case dissolve:
        return {a + b, programRenderDissolves(""), "[1]nullsink;[0]null"};
    case lowerThird:
        return {a + lower, {"[1]" + halfAlpha + "[k];[0][k]overlay=format=rgb"}, "[1]nullsink;[0]null"};
    case keyed:
        return {a + green, {"[1]" + key + "," + halfAlpha + "[k];[0][k]overlay=format=rgb"}, "[1]nullsink;[0]null"};
    case fadeToBlack:
        return {a, {"[0]" + programRenderFade()}, "[0]null"};
    case dissolveKeyed:
        return {a + b + green, programRenderThen(programRenderDissolves("[d]"), keyedOver),
                "[1]nullsink;[2]nullsink;[0]null"};
    case everything:
        return {a + b + green, programRenderThen(programRenderDissolves("[d]"), keyedOver + "," + programRenderFade()),
                "[1]nullsink;[2]nullsink;[0]null"};
    }
    return {};
}

// ffmpeg's CPU milliseconds a frame for the cheapest of the graph's ways, its sources and sink alone
// subtracted; 0 on failure.
double programRenderFfmpegMs(const FfmpegGraph& graph, unsigned threads)
{
    double filtered = -1;
    for (const std::string& way : graph.graphs) {
        const double seconds = programRenderFfmpegSeconds(graph.inputs, way, threads);
        if (seconds >= 0 && (filtered < 0 || seconds < filtered))
            filtered = seconds;
    }
    const double sourcesOnly = programRenderFfmpegSeconds(graph.inputs, graph.sourcesOnly, threads);
    return filtered < 0 || sourcesOnly < 0 ? 0 : std::max(0.0, filtered - sourcesOnly) * 1000 / kFfmpegFrames;
}

// Median, lowest and highest of the runs' values as three counters.
void programRenderReport(benchmark::State& state, const std::string& name, std::vector<double> values)
{
    if (values.empty())
        return;
    std::sort(values.begin(), values.end());
    state.counters[name] = values[values.size() / 2];
    state.counters[name + "_lowest"] = values.front();
    state.counters[name + "_highest"] = values.back();
}

// Runs the picture kernels on one path for its life, then on the one chosen before.
class KernelPathHeld {
public:
    explicit KernelPathHeld(PictureKernels::Path path) : before_(PictureKernels::path())
    {
        held_ = PictureKernels::usePath(path);
    }
    ~KernelPathHeld() { PictureKernels::usePath(before_); }
    KernelPathHeld(const KernelPathHeld&) = delete;
    KernelPathHeld& operator=(const KernelPathHeld&) = delete;

    bool held() const { return held_; }

private:
    PictureKernels::Path before_;
    bool held_ = false;
};

void ProgrammeRender(benchmark::State& state)
{
    const KernelPathHeld path(state.range(3) != 0 ? PictureKernels::Path::avx2 : PictureKernels::path());
    if (!path.held()) {
        state.SkipWithError("this processor has no AVX2");
        return;
    }
    const auto mode = static_cast<Mode>(state.range(0));
    unsigned threads = static_cast<unsigned>(state.range(1));
    if (threads == 0)
        threads = std::max(1u, std::thread::hardware_concurrency());
    const bool keyedMode = mode == keyed || mode == dissolveKeyed || mode == everything;
    const bool uyvy = state.range(2) != 0;
    const FfmpegGraph graph = programRenderHeld(programRenderInBGRA(programRenderGraph(mode, uyvy), uyvy));
    const FfmpegGraph prekeyed = programRenderHeld(programRenderInBGRA(programRenderPrekeyedGraph(mode, uyvy), uyvy));
    std::vector<double> ours, oursRekeyed, ffmpeg, ffmpegPrekeyed, ratios, prekeyedRatios, keyChanges, withPreview;
    double wall = 0;
    for (auto _ : state) {
        for (int run = 0; run < kRuns; ++run) {
            const OurTimes cached = programRenderOurs(mode, threads, uyvy, false);
            wall = cached.frameMs;
            ours.push_back(cached.cpuMs);
            if (cached.keyMs > 0)
                keyChanges.push_back(cached.keyMs);
            if (mode == everything)
                withPreview.push_back(programRenderOurs(mode, threads, uyvy, true).frameMs);
            if (graph.graphs.empty())
                continue;
            const double theirs = programRenderFfmpegMs(graph, threads);
            ffmpeg.push_back(theirs);
            // The same work on both sides: the still keyed every frame by both...
            const double sameWork = keyedMode ? programRenderOurs(mode, threads, uyvy, false, true).cpuMs : cached.cpuMs;
            if (keyedMode)
                oursRekeyed.push_back(sameWork);
            ratios.push_back(theirs > 0 ? sameWork / theirs : 0);
            // ...or keyed once beforehand by both.
            if (!prekeyed.graphs.empty()) {
                const double theirsPrekeyed = programRenderFfmpegMs(prekeyed, threads);
                ffmpegPrekeyed.push_back(theirsPrekeyed);
                prekeyedRatios.push_back(theirsPrekeyed > 0 ? cached.cpuMs / theirsPrekeyed : 0);
            }
        }
        state.SetIterationTime(wall / 1000);
    }
    state.counters["threads"] = threads;
    state.counters["ours_wall_ms"] = wall;
    programRenderReport(state, "ours_cpu_ms", ours);
    programRenderReport(state, "ours_rekeyed_cpu_ms", oursRekeyed);
    programRenderReport(state, "ffmpeg_cpu_ms", ffmpeg);
    programRenderReport(state, "ffmpeg_prekeyed_cpu_ms", ffmpegPrekeyed);
    programRenderReport(state, "ratio", ratios);
    programRenderReport(state, "ratio_prekeyed", prekeyedRatios);
    programRenderReport(state, "key_change_ms", keyChanges);
    programRenderReport(state, "with_preview_ms", withPreview);
    double load[1] = {0};
    state.counters["load_average"] = ::getloadavg(load, 1) == 1 ? load[0] : -1;
}

void programRenderArguments(benchmark::internal::Benchmark* bench)
{
    for (int uyvy : {0, 1})
        for (int mode = passthrough; mode <= everything; ++mode) {
            for (int threads : {2, 0})
                bench->Args({mode, threads, uyvy, 0});
            bench->Args({mode, 2, uyvy, 1});
        }
    bench->ArgNames({"mode", "threads", "uyvy", "avx2"});
}

} // namespace

BENCHMARK(ProgrammeRender)
    ->Apply(programRenderArguments)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
