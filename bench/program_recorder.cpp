// The programme recorder: the same 1080p25 BGRA programme frames with 48 kHz stereo sound through
// the recorder and through the ffmpeg command line with the same encoders and settings (H.264 at
// 12 Mbit/s, HEVC at 20 Mbit/s, ProRes 422 / HQ / LT, AAC at 192 kbit/s), as frames a second and
// their ratio; then an H.264 take paced at 25 fps on two cores, with the longest the frame loop
// spent handing a picture over and the deepest the encoder's queue grew.
#include "Engines/Program/ProgramRecorder.h"

#include "PixelBuffer/PixelBuffer.h"
#include "TestSupport/CoreApplication.h"
#include "TestSupport/MediaCore/ProgramTestPictures.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace palomir;
using Clock = std::chrono::steady_clock;

namespace {

// Times whole takes through the recorder against whole runs of the ffmpeg command line, both fed
// from one shared set of material. That set is built once: pictures and sound held in memory for
// the recorder, and the same samples as raw files for ffmpeg. One function drives a take picture
// by picture with its sound, either flat out or on a 25 fps clock, and another runs the shell
// command; the first benchmark compares their wall times, the second reports how a paced take
// fares on two cores. The take pumps Qt events itself, so an application object has to exist
// before the benchmarks run.
constexpr std::uint32_t kWidth = 1920;
constexpr std::uint32_t kHeight = 1080;
constexpr double kRate = 25;
// The takes cycle through these, so picture 8 is picture 0 again; the raw file stays at 8 ×
// 8,294,400 bytes, about 66 MB, where 250 separate pictures would need about 2 GB.
constexpr int kDistinctFrames = 8;
constexpr int kFrames = 250; // ten seconds: ffmpeg's start is a small part of its side
constexpr std::uint32_t kSoundFrames = 1024;

struct Row {
    PalomirCodec codec;
    const char* name;
    const char* ffmpegVideo; // the same encoder with the writer's settings
};

// The benchmark's argument indexes this table, so the DenseRange at its registration must change
// with the number of rows.
const Row kRows[] = {
    {PALOMIR_CODEC_H264, "H.264 12 Mbit/s",
     "-c:v libx264 -preset veryfast -b:v 12000000 -maxrate 12000000 -bufsize 12000000 -g 25 -bf 0 -pix_fmt yuv420p "
     "-tag:v avc1"},
    {PALOMIR_CODEC_HEVC, "HEVC 20 Mbit/s",
     "-c:v libx265 -preset ultrafast -b:v 20000000 -g 25 -bf 0 -pix_fmt yuv420p -tag:v hvc1 "
     "-x265-params log-level=error"},
    {PALOMIR_CODEC_PRORES_422, "ProRes 422", "-c:v prores_aw -profile:v 2 -pix_fmt yuv422p10le"},
    {PALOMIR_CODEC_PRORES_422_HQ, "ProRes 422 HQ", "-c:v prores_aw -profile:v 3 -pix_fmt yuv422p10le"},
    {PALOMIR_CODEC_PRORES_422_LT, "ProRes 422 LT", "-c:v prores_aw -profile:v 1 -pix_fmt yuv422p10le"},
};

struct Source {
    std::filesystem::path folder;
    std::vector<PixelBufferRef> pictures;
    std::vector<ConstPCMBufferRef> sound; // ten seconds, in buffers
    std::filesystem::path rawPictures;
    std::filesystem::path rawSound;

    Source()
    {
        char pattern[] = "/tmp/palomir-programme-bench-XXXXXX";
        folder = ::mkdtemp(pattern);
        rawPictures = folder / "pictures.bgra";
        rawSound = folder / "sound.f32";
        // Both streams are locals, so they are flushed and closed when the constructor returns,
        // before ffmpeg can open the files.
        std::ofstream pictureFile(rawPictures, std::ios::binary);
        for (int n = 0; n < kDistinctFrames; ++n) {
            pictures.push_back(test::ProgramTestPictures::paint(kWidth, kHeight, n));
            // Written row by row, 7680 bytes each, so that padding at a row's end never reaches
            // the file, which ffmpeg reads as tightly packed.
            for (std::uint32_t y = 0; y < kHeight; ++y)
                pictureFile.write(reinterpret_cast<const char*>(pictures.back()->row(y)), kWidth * 4);
        }
        std::ofstream soundFile(rawSound, std::ios::binary);
        const std::int64_t total = std::int64_t(kFrames / kRate * 48000);
        // Whole buffers only: of 480,000 samples, 468 buffers carry 479,232, and the last 768 (16
        // ms) are left out on both sides.
        for (std::int64_t start = 0; start + kSoundFrames <= total; start += kSoundFrames) {
            PCMBufferRef buffer = PCMBuffer::makeFloat(48000, 2, kSoundFrames);
            buffer->setFrameLength(kSoundFrames);
            for (std::uint32_t i = 0; i < kSoundFrames; ++i) {
                // The phase comes from the absolute sample position, so the sine runs on unbroken
                // from one buffer to the next.
                const float s = 0.25f * float(std::sin(2 * M_PI * 440 * double(start + i) / 48000));
                buffer->floatChannel(0)[i] = s;
                buffer->floatChannel(1)[i] = -s;
                soundFile.write(reinterpret_cast<const char*>(&s), sizeof s);
                const float r = -s;
                soundFile.write(reinterpret_cast<const char*>(&r), sizeof r);
            }
            sound.push_back(buffer);
        }
    }
    ~Source() { std::filesystem::remove_all(folder); }
};

Source& source()
{
    static Source shared;
    return shared;
}

struct TakeFigures {
    double seconds = 0;
    std::uint64_t written = 0;
    int deepestQueue = 0;
    double longestAppendMs = 0;
};

// One take: picture n and its sound at n / 25 s when paced, else as fast as the queue takes them.
TakeFigures recordTake(PalomirCodec codec, bool paced, const std::string& name)
{
    // Fetched before the clock starts, since the first call paints the pictures and writes the raw
    // files.
    Source& in = source();
    ProgramRecorder recorder;
    TakeFigures figures;
    const Clock::time_point begin = Clock::now();
    recorder.start(in.folder, name, codec, 0, {double(kWidth), double(kHeight)}, kRate, true);
    std::size_t soundSent = 0;
    for (int n = 0; n < kFrames; ++n) {
        // Counted from the take's beginning, not from the previous picture, so one late picture
        // does not delay the rest: picture 3 is due at 120 ms.
        const Clock::time_point due = begin + std::chrono::microseconds(std::int64_t(n * 1e6 / kRate));
        // Unpaced, the loop holds off while 48 pictures are queued, which bounds memory. Paced, it
        // never waits for the queue, so a slow encoder shows as a deeper one.
        if (paced)
            std::this_thread::sleep_until(due);
        else
            while (recorder.queuedPictures() >= 48)
                std::this_thread::sleep_for(std::chrono::microseconds(500));
        // Taken after the wait above, so the figure covers the append alone.
        const Clock::time_point handing = Clock::now();
        recorder.append(in.pictures[std::size_t(n) % in.pictures.size()], 1);
        figures.longestAppendMs = std::max(
            figures.longestAppendMs, std::chrono::duration<double, std::milli>(Clock::now() - handing).count());
        figures.deepestQueue = std::max(figures.deepestQueue, recorder.queuedPictures());
        const double until = double(n + 1) / kRate;
        // Sends the buffers that end by the end of this picture. Picture 0 ends at 40 ms and gets
        // one (21.3 ms; the second would end at 42.7), picture 1 ends at 80 ms and gets two more.
        while (soundSent < in.sound.size() && double((soundSent + 1) * kSoundFrames) / 48000 <= until) {
            recorder.appendAudio(in.sound[soundSent], AudioTime {0, std::int64_t(soundSent * kSoundFrames), 48000});
            ++soundSent;
        }
        // No event loop runs during a take, so events posted to this thread are delivered only
        // here.
        QCoreApplication::processEvents();
    }
    // Inside the timed span, so closing the take counts, as it does in ffmpeg's run.
    recorder.shutDown();
    figures.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    figures.written = recorder.framesWritten();
    return figures;
}

// Wall time of the whole command, start-up included; 0 means it failed, which the caller must
// check before dividing.
double commandLineSeconds(const Row& row)
{
    Source& in = source();
    // The picture input loops endlessly, so it is the frame limit that ends the run.
    const std::string command =
        "ffmpeg -nostdin -v error -y -stream_loop -1 -f rawvideo -pix_fmt bgra -s 1920x1080 -r 25 -i '" +
        in.rawPictures.string() + "' -f f32le -ar 48000 -ac 2 -i '" + in.rawSound.string() + "' -frames:v " +
        std::to_string(kFrames) + " -sws_flags bilinear " + row.ffmpegVideo + " -c:a aac -b:a 192000 '" +
        (in.folder / "cli.mov").string() + "'";
    const Clock::time_point begin = Clock::now();
    const int status = std::system(command.c_str());
    const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    std::filesystem::remove(in.folder / "cli.mov");
    return status == 0 ? seconds : 0;
}

void RecorderAgainstCommandLine(benchmark::State& state)
{
    const Row& row = kRows[state.range(0)];
    state.SetLabel(row.name);
    TakeFigures ours;
    double cli = 0;
    for (auto _ : state) {
        ours = recordTake(row.codec, false, "ours " + std::to_string(state.range(0)));
        cli = commandLineSeconds(row);
    }
    // A take with missing pictures would have done less work and look faster, so no ratio is given
    // for it.
    if (cli <= 0 || ours.written != std::uint64_t(kFrames)) {
        state.SkipWithError("a take was not written whole");
        return;
    }
    state.counters["recorder_fps"] = kFrames / ours.seconds;
    state.counters["ffmpeg_fps"] = kFrames / cli;
    // Above 1 the recorder is faster: 5 s against ffmpeg's 4 s gives 0.8.
    state.counters["ratio"] = cli / ours.seconds;
}

// H.264 at 25 fps on two cores: the frame loop must never wait for the encoder.
void RealTimeOnTwoCores(benchmark::State& state)
{
    cpu_set_t saved;
    sched_getaffinity(0, sizeof saved, &saved);
    cpu_set_t two;
    CPU_ZERO(&two);
    // Picks from the CPUs this thread may already use, as 0 and 1 may not be among them: with 4 to
    // 7 allowed, it takes 4 and 5.
    for (int cpu = 0, chosen = 0; cpu < CPU_SETSIZE && chosen < 2; ++cpu)
        if (CPU_ISSET(cpu, &saved)) {
            CPU_SET(cpu, &two);
            ++chosen;
        }
    // Applies to the calling thread and is inherited by threads it starts afterwards, so it must
    // come before the take creates its recorder.
    sched_setaffinity(0, sizeof two, &two);
    TakeFigures figures;
    for (auto _ : state)
        figures = recordTake(PALOMIR_CODEC_H264, true, "two cores");
    // Put back so that whatever runs later on this thread is not confined to two cores.
    sched_setaffinity(0, sizeof saved, &saved);
    state.counters["frames_written"] = double(figures.written);
    state.counters["frames_offered"] = kFrames;
    state.counters["deepest_queue"] = figures.deepestQueue;
    state.counters["longest_append_ms"] = figures.longestAppendMs;
    state.counters["take_s"] = figures.seconds;
}

} // namespace

BENCHMARK(RecorderAgainstCommandLine)->DenseRange(0, 4)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(RealTimeOnTwoCores)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char** argv)
{
    test::coreApplication();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
