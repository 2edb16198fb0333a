// Resident memory through a take: eight simulated 1080p25 inputs recorded in ProRes 422 through the
// recorder for a minute, with or without the programme (1080p25 BGRA pictures and stereo sound) recorded
// in H.264 beside them, while pinned busy loops (`yes > /dev/null`, one on each of the first kBusyLoops
// cores, started and ended by their own PIDs) keep the machine loaded so the encoders fall behind.
// The resident set is read from /proc every kSample; reports its peak over the take in all and per
// input (the peak less the resident set before the take, shared among the inputs), what the process
// held before the take, the frames dropped, and the load average beside them. A machine with 8 GB
// runs a full show when the peak in all, with the application's windows and the other outputs on top,
// stays well inside it.
#include "Engines/Program/ProgramRecorder.h"

#include "PalomirMediaCore.h"
#include "PixelBuffer/PixelBuffer.h"
#include "PixelBuffer/PixelBufferPool.h"
#include "SimulatedTakes.h"
#include "TestSupport/CoreApplication.h"
#include "TestSupport/MediaCore/ProgramTestPictures.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace palomir;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::uint32_t kInputs = 8;
constexpr std::uint32_t kWidth = 1920;
constexpr std::uint32_t kHeight = 1080;
constexpr double kRate = 25;
constexpr auto kSpan = std::chrono::seconds(60);
constexpr auto kSample = std::chrono::milliseconds(100);
constexpr int kBusyLoops = 6;
constexpr int kDistinctPictures = 8;
constexpr std::uint32_t kSoundFrames = 1024;
// As the compositor keeps its programme pictures: a picture of its own each frame, from a pool.
constexpr std::uint32_t kProgrammePoolIdle = 6;

// The resident set of this process in MiB.
double residentMiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024;
    return 0;
}

struct TakeFigures {
    double before = 0; // MiB resident with the inputs prepared, before the take
    double peak = 0;
    std::uint64_t dropped = 0;
    std::uint64_t written = 0;
    std::uint64_t programmeWritten = 0;
    std::uint64_t programmeDropped = 0;
    int programmeQueue = 0; // the most programme pictures waiting at once
    double load = 0;
};

TakeFigures recordTake(bool programme)
{
    TakeFigures figures;
    bench::TakesFolder folder("palomir-take-memory");
    test::coreApplication();
    if (bench::simulator({{"op", "reset"}}) != 0)
        return figures;
    std::vector<PalomirChannelConfig> configs(kInputs);
    for (std::uint32_t i = 0; i < kInputs; ++i) {
        bench::simulator({{"op", "addDevice"}, {"topologicalID", 1}, {"subDeviceIndex", i}, {"mode", "Hp25"}});
        PalomirChannelConfig& config = configs[i];
        std::memset(&config, 0, sizeof config);
        config.deviceIndex = i;
        config.codec = PALOMIR_CODEC_PRORES_422;
        std::snprintf(config.outputPathWithoutExtension, sizeof config.outputPathWithoutExtension, "%s",
                      (folder.path / ("input " + std::to_string(i))).c_str());
    }
    std::vector<PixelBufferRef> pictures;
    std::vector<ConstPCMBufferRef> sound;
    auto pool = PixelBufferPool::make(kWidth, kHeight, PixelBuffer::Format::BGRA, kProgrammePoolIdle);
    if (programme) {
        for (int n = 0; n < kDistinctPictures; ++n)
            pictures.push_back(test::ProgramTestPictures::paint(kWidth, kHeight, n));
        PCMBufferRef buffer = PCMBuffer::make(48000, 2, PCMFormat::float32, false, kSoundFrames);
        buffer->setFrameLength(kSoundFrames);
        sound.push_back(buffer);
    }
    std::unique_ptr<PalomirRecorderHandle, void (*)(PalomirRecorderHandle*)> recorder(palomirmc_create(),
                                                                                      palomirmc_destroy);
    if (!palomirmc_prepare(recorder.get(), configs.data(), kInputs, 4000)) {
        std::fprintf(stderr, "recorder: %s\n", palomirmc_last_error(recorder.get()));
        return figures;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    figures.before = residentMiB();
    figures.peak = figures.before;
    if (!palomirmc_start_recording(recorder.get())) {
        std::fprintf(stderr, "recorder: %s\n", palomirmc_last_error(recorder.get()));
        return figures;
    }
    ProgramRecorder programmeRecorder;
    if (programme)
        programmeRecorder.start(folder.path, "programme", PALOMIR_CODEC_H264, 0, {double(kWidth), double(kHeight)},
                                kRate, true);
    const Clock::time_point begin = Clock::now();
    Clock::time_point nextSample = begin;
    std::int64_t soundSent = 0;
    for (std::int64_t n = 0;; ++n) {
        const Clock::time_point due = begin + std::chrono::microseconds(std::int64_t(double(n) * 1e6 / kRate));
        if (due >= begin + kSpan)
            break;
        std::this_thread::sleep_until(due);
        if (programme) {
            const PixelBuffer& painted = *pictures[std::size_t(n) % pictures.size()];
            PixelBufferRef drawn = pool->buffer();
            std::memcpy(drawn->data(), painted.data(), painted.bytesPerRow() * painted.height());
            programmeRecorder.append(drawn, 1);
            figures.programmeQueue = std::max(figures.programmeQueue, programmeRecorder.queuedPictures());
            for (; double((soundSent + 1) * kSoundFrames) / 48000 <= double(n + 1) / kRate; ++soundSent)
                programmeRecorder.appendAudio(sound.front(), AudioTime {0, soundSent * kSoundFrames, 48000});
            QCoreApplication::processEvents();
        }
        if (Clock::now() >= nextSample) {
            figures.peak = std::max(figures.peak, residentMiB());
            nextSample += kSample;
        }
    }
    figures.load = bench::loadAverage();
    programmeRecorder.shutDown();
    figures.programmeWritten = programmeRecorder.framesWritten();
    figures.programmeDropped = programmeRecorder.framesDropped();
    palomirmc_stop_recording(recorder.get());
    for (std::uint32_t i = 0; i < kInputs; ++i) {
        PalomirChannelStatus status;
        if (!palomirmc_channel_status(recorder.get(), i, &status))
            continue;
        figures.dropped += status.framesDropped;
        figures.written += status.framesWritten;
    }
    return figures;
}

void PeakResidentThroughATake(benchmark::State& state)
{
    const bool programme = state.range(0) != 0;
    TakeFigures figures;
    for (auto _ : state) {
        bench::BusyLoops loops(std::min<int>(kBusyLoops, int(std::thread::hardware_concurrency())), true);
        figures = recordTake(programme);
    }
    if (figures.written == 0) {
        state.SkipWithError("the take wrote nothing");
        return;
    }
    state.SetLabel(std::to_string(kInputs) + " inputs" + (programme ? " and the programme" : "") + ", "
                   + std::to_string(kBusyLoops) + " pinned busy loops");
    state.counters["load"] = figures.load;
    state.counters["before_MiB"] = figures.before;
    state.counters["peak_MiB"] = figures.peak;
    state.counters["peak_per_input_MiB"] = (figures.peak - figures.before) / kInputs;
    state.counters["frames_written"] = double(figures.written);
    state.counters["frames_dropped"] = double(figures.dropped);
    if (programme) {
        state.counters["programme_written"] = double(figures.programmeWritten);
        state.counters["programme_dropped"] = double(figures.programmeDropped);
        state.counters["programme_deepest_queue"] = figures.programmeQueue;
    }
}

} // namespace

BENCHMARK(PeakResidentThroughATake)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
