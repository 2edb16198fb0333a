// The capture path under load: N simulated 1080p29.97 inputs recorded in ProRes 422 through the
// recorder for 20 s, beside N writers fed the same pictures directly for the same time, each with
// and without four busy loops (`yes > /dev/null`, started and ended by their own PIDs) competing
// for the cores. The two paths run interleaved, kRepeats times each, with the encoders and the
// feeding threads favoured alike on both. Reports, as medians over the runs with their spread, the
// frames each path dropped (the recorder's also by cause: the writer's queue, time-stamp gaps,
// frames lost at the stop), the CPU time per frame written in the measured span of each stage and
// the ratio of the two paths' CPU per frame written (recorder / direct, lower is better).
// Both sides are charged the simulator's painting: its frame threads bring their picture from
// frame to frame before the capture callback runs, and each direct feeding thread brings a picture
// of its own the same way before it hands on a frame. So capture (the frame threads) less feeding
// is the channel's own work per frame: the copy out of the card's buffer and the hand-off.
// Stages are read per thread from /proc by name, every counted thread living through the span:
// capture or feeding, the writers' workers (unpacking, muxing, and the encode itself when a take
// has one encoder thread: FFmpeg encodes on the caller's thread then, as with 6 or 8 inputs on 8
// cores), FFmpeg's encoder threads when a take has more, and the encode, the sum of those two.
#include "DeckLink/Channel.h"
#include "DeckLink/DeckLinkLibrary.h"
#include "PalomirMediaCore.h"
#include "PixelBuffer/PixelBuffer.h"
#include "PixelBuffer/PixelBufferRef.h"
#include "sim/SimPicture.h"
#include "SimulatedTakes.h"
#include "Support/ThreadName.h"
#include "System/ThreadPriority.h"
#include "Writer/ChannelWriter.h"

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace palomir;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::uint32_t kWidth = 1920;
constexpr std::uint32_t kHeight = 1080;
constexpr std::int64_t kFrameDuration = 1001;
constexpr std::int64_t kTimeScale = 30000;
constexpr auto kSpan = std::chrono::seconds(20);
constexpr auto kSettle = std::chrono::seconds(1); // every thread made before the span is measured
constexpr int kBusyLoops = 4;
constexpr int kRepeats = 5;
constexpr int kDistinctPictures = 8;
constexpr const char* kCaptureThread = "bench capture";
constexpr const char* kDirectEncoderThread = "direct encoder";
constexpr const char* kFeederThread = "bench feeder";
constexpr const char* kWriterThread = "palomir writer";
constexpr const char* kRecorderEncoderThread = "palomir encoder";
constexpr std::int64_t kSimulatorRowBytes = kWidth * 2; // 1080p rows need no padding to the simulator's 256 bytes

// CPU seconds of this process's threads so far, summed by thread name.
std::map<std::string, double> cpuByThreadName()
{
    std::map<std::string, double> cpu;
    const double tick = double(::sysconf(_SC_CLK_TCK));
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream stat(task.path() / "stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        auto open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::string name = line.substr(open + 1, close - open - 1);
        // Fields after the name: state is field 3, utime 14 and stime 15.
        std::vector<std::string> fields;
        std::string rest = line.substr(close + 2);
        for (std::size_t at = 0, next; at < rest.size(); at = next + 1) {
            next = rest.find(' ', at);
            if (next == std::string::npos)
                next = rest.size();
            fields.push_back(rest.substr(at, next - at));
        }
        if (fields.size() > 12)
            cpu[name] += (std::stod(fields[11]) + std::stod(fields[12])) / tick;
    }
    return cpu;
}

std::map<std::string, double> difference(const std::map<std::string, double>& after,
                                          const std::map<std::string, double>& before)
{
    std::map<std::string, double> spent;
    for (const auto& [name, seconds] : after) {
        auto it = before.find(name);
        spent[name] = seconds - (it == before.end() ? 0 : it->second);
    }
    return spent;
}

struct PathResult {
    std::uint64_t written = 0; // frames the path wrote in the measured span
    std::uint64_t dropped = 0; // over the whole take
    std::uint64_t droppedByWriter = 0; // of those: the writer's queue, time-stamp gaps, lost at the stop
    std::uint64_t droppedInGaps = 0;
    std::uint64_t droppedAtStop = 0;
    std::map<std::string, double> cpu; // CPU seconds per thread name in the span
};

const std::filesystem::path& folder()
{
    static const bench::TakesFolder made("palomir-capture-bench");
    return made.path;
}

std::uint64_t totalWritten(PalomirRecorderHandle* recorder, std::uint32_t inputs)
{
    std::uint64_t total = 0;
    for (std::uint32_t i = 0; i < inputs; ++i) {
        PalomirChannelStatus status;
        if (palomirmc_channel_status(recorder, i, &status))
            total += status.framesWritten;
    }
    return total;
}

// Pictures the recorder captured, fed again to the direct writers so both paths encode the same.
std::vector<PixelBufferRef>& pictures()
{
    static std::vector<PixelBufferRef> kept;
    return kept;
}

void keepPictures(PalomirRecorderHandle* recorder, Clock::duration span)
{
    pictures().clear();
    for (int n = 0; n < kDistinctPictures; ++n) {
        auto* preview = reinterpret_cast<PixelBuffer*>(palomirmc_copy_preview_frame(recorder, 0));
        if (preview)
            pictures().push_back(PixelBufferRef::adopt(preview));
        std::this_thread::sleep_for(span / kDistinctPictures);
    }
}

PathResult throughRecorder(std::uint32_t inputs)
{
    PathResult result;
    if (bench::simulator({{"op", "reset"}}) != 0)
        return result;
    std::vector<PalomirChannelConfig> configs(inputs);
    for (std::uint32_t i = 0; i < inputs; ++i) {
        bench::simulator({{"op", "addDevice"}, {"topologicalID", 1}, {"subDeviceIndex", i}, {"mode", "Hp29"}});
        PalomirChannelConfig& config = configs[i];
        std::memset(&config, 0, sizeof config);
        config.deviceIndex = i;
        config.codec = PALOMIR_CODEC_PRORES_422;
        std::snprintf(config.outputPathWithoutExtension, sizeof config.outputPathWithoutExtension, "%s",
                      (folder() / ("recorder " + std::to_string(i))).c_str());
    }
    std::unique_ptr<PalomirRecorderHandle, void (*)(PalomirRecorderHandle*)> recorder(palomirmc_create(),
                                                                                     palomirmc_destroy);
    // Prepared on a thread of its own name: the simulator's frame threads, which run the capture
    // callbacks, inherit it.
    bool ready = false;
    std::thread([&] {
        ThreadName::setCurrent(kCaptureThread);
        ready = palomirmc_prepare(recorder.get(), configs.data(), inputs, 4000)
                && palomirmc_start_recording(recorder.get());
    }).join();
    if (!ready) {
        std::fprintf(stderr, "recorder: %s\n", palomirmc_last_error(recorder.get()));
        return result;
    }
    std::this_thread::sleep_for(kSettle);
    auto cpuBefore = cpuByThreadName();
    std::uint64_t writtenBefore = totalWritten(recorder.get(), inputs);
    keepPictures(recorder.get(), kSpan);
    result.cpu = difference(cpuByThreadName(), cpuBefore);
    result.written = totalWritten(recorder.get(), inputs) - writtenBefore;
    palomirmc_stop_recording(recorder.get());
    for (std::uint32_t i = 0; i < inputs; ++i) {
        PalomirChannelStatus status;
        if (!palomirmc_channel_status(recorder.get(), i, &status))
            continue;
        result.dropped += status.framesDropped;
        result.droppedByWriter += status.framesDroppedByWriter;
        result.droppedInGaps += status.framesDroppedInGaps;
        result.droppedAtStop += status.framesDroppedAtStop;
        std::filesystem::remove(folder() / ("recorder " + std::to_string(i) + ".mov"));
    }
    return result;
}

// The same number of writers fed the pictures at the signal's rate, each from a thread of its own,
// with the share of threads and the priorities the recorder gives its encoders and capture.
PathResult direct(std::uint32_t inputs)
{
    PathResult result;
    WriterFormat format{kWidth, kHeight, kFrameDuration, kTimeScale, false, 0, 48000};
    format.encoderThreads = std::max(1u, std::thread::hardware_concurrency() / inputs);
    std::vector<std::unique_ptr<ChannelWriter>> writers;
    bool opened = true;
    std::thread([&] {
        ThreadName::setCurrent(kDirectEncoderThread);
        ThreadPriority::raiseCurrent(Channel::kEncoderNiceness);
        for (std::uint32_t i = 0; i < inputs && opened; ++i) {
            writers.push_back(std::make_unique<ChannelWriter>());
            auto path = folder() / ("direct " + std::to_string(i));
            opened = !writers.back()->open(path.string(), "", PALOMIR_CODEC_PRORES_422, 0, format);
        }
    }).join();
    if (!opened || pictures().empty())
        return result;
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(double(kFrameDuration) / double(kTimeScale)));
    const auto begin = Clock::now();
    const auto measureFrom = begin + kSettle, measureTo = measureFrom + kSpan;
    auto written = [&] {
        std::uint64_t total = 0;
        for (const auto& writer : writers)
            total += writer->framesWritten();
        return total;
    };
    std::vector<std::thread> feeders;
    for (std::uint32_t i = 0; i < inputs; ++i)
        feeders.emplace_back([&, i] {
            ThreadName::setCurrent(kFeederThread);
            ThreadPriority::raiseCurrent(Channel::kCaptureNiceness);
            sim::SimPicture painting; // the simulator's per-frame work, charged here as on the recorder's side
            auto due = begin;
            for (std::int64_t n = 0; due < measureTo; ++n, due += period) {
                std::this_thread::sleep_until(due);
                painting.update(kWidth, kHeight, kSimulatorRowBytes, n);
                writers[i]->appendVideo(pictures()[std::size_t(n) % pictures().size()], n);
            }
        });
    std::this_thread::sleep_until(measureFrom);
    const auto cpuBefore = cpuByThreadName();
    const std::uint64_t writtenBefore = written();
    std::this_thread::sleep_until(measureTo);
    result.cpu = difference(cpuByThreadName(), cpuBefore);
    result.written = written() - writtenBefore;
    for (auto& feeder : feeders)
        feeder.join();
    for (std::uint32_t i = 0; i < inputs; ++i) {
        writers[i]->close();
        result.dropped += writers[i]->framesDropped();
        std::filesystem::remove(writers[i]->filePath());
    }
    return result;
}

double millisecondsPerFrame(const PathResult& path, const std::string& thread)
{
    auto it = path.cpu.find(thread);
    return it == path.cpu.end() || path.written == 0 ? 0 : it->second * 1000 / double(path.written);
}

double encodeMillisecondsPerFrame(const PathResult& path, const std::string& encoderThread)
{
    return millisecondsPerFrame(path, kWriterThread) + millisecondsPerFrame(path, encoderThread);
}

double totalMillisecondsPerFrame(const PathResult& path)
{
    double total = 0;
    for (const auto& [name, seconds] : path.cpu)
        total += seconds;
    return path.written == 0 ? 0 : total * 1000 / double(path.written);
}

// Median, lowest and highest of one figure over the runs, as three counters.
void report(benchmark::State& state, const std::string& name, const std::vector<PathResult>& runs,
            const std::function<double(const PathResult&)>& figure)
{
    std::vector<double> values;
    for (const auto& run : runs)
        values.push_back(figure(run));
    std::sort(values.begin(), values.end());
    state.counters[name] = values[values.size() / 2];
    state.counters[name + "_lowest"] = values.front();
    state.counters[name + "_highest"] = values.back();
}

void RecorderBesideDirectWriters(benchmark::State& state)
{
    auto inputs = std::uint32_t(state.range(0));
    bool busy = state.range(1) != 0;
    std::vector<PathResult> recorder, writers;
    std::vector<double> ratios;
    double load = 0;
    for (auto _ : state) {
        bench::BusyLoops loops(busy ? kBusyLoops : 0);
        load = bench::loadAverage();
        for (int run = 0; run < kRepeats; ++run) {
            recorder.push_back(throughRecorder(inputs));
            writers.push_back(direct(inputs));
            const double directTotal = totalMillisecondsPerFrame(writers.back());
            ratios.push_back(directTotal > 0 ? totalMillisecondsPerFrame(recorder.back()) / directTotal : 0);
        }
    }
    state.SetLabel(std::to_string(inputs) + (busy ? " inputs, 4 busy loops" : " inputs"));
    state.counters["load"] = load;
    report(state, "rec_dropped", recorder, [](const PathResult& p) { return double(p.dropped); });
    report(state, "rec_dropped_writer", recorder, [](const PathResult& p) { return double(p.droppedByWriter); });
    report(state, "rec_dropped_gaps", recorder, [](const PathResult& p) { return double(p.droppedInGaps); });
    report(state, "rec_dropped_stop", recorder, [](const PathResult& p) { return double(p.droppedAtStop); });
    report(state, "rec_written", recorder, [](const PathResult& p) { return double(p.written); });
    report(state, "rec_capture_ms", recorder, [](const PathResult& p) { return millisecondsPerFrame(p, kCaptureThread); });
    report(state, "rec_writer_ms", recorder, [](const PathResult& p) { return millisecondsPerFrame(p, kWriterThread); });
    report(state, "rec_encoder_ms", recorder, [](const PathResult& p) { return millisecondsPerFrame(p, kRecorderEncoderThread); });
    report(state, "rec_encode_ms", recorder, [](const PathResult& p) { return encodeMillisecondsPerFrame(p, kRecorderEncoderThread); });
    report(state, "rec_total_ms", recorder, totalMillisecondsPerFrame);
    report(state, "dir_dropped", writers, [](const PathResult& p) { return double(p.dropped); });
    report(state, "dir_written", writers, [](const PathResult& p) { return double(p.written); });
    report(state, "dir_feeder_ms", writers, [](const PathResult& p) { return millisecondsPerFrame(p, kFeederThread); });
    report(state, "dir_writer_ms", writers, [](const PathResult& p) { return millisecondsPerFrame(p, kWriterThread); });
    report(state, "dir_encoder_ms", writers, [](const PathResult& p) { return millisecondsPerFrame(p, kDirectEncoderThread); });
    report(state, "dir_encode_ms", writers, [](const PathResult& p) { return encodeMillisecondsPerFrame(p, kDirectEncoderThread); });
    report(state, "dir_total_ms", writers, totalMillisecondsPerFrame);
    // CPU per frame written of the capture path over the writers fed directly, per interleaved pair.
    std::sort(ratios.begin(), ratios.end());
    state.counters["ratio"] = ratios[ratios.size() / 2];
    state.counters["ratio_lowest"] = ratios.front();
    state.counters["ratio_highest"] = ratios.back();
}

} // namespace

BENCHMARK(RecorderBesideDirectWriters)
    ->ArgsProduct({{1, 2, 4, 6, 8}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

BENCHMARK_MAIN();
