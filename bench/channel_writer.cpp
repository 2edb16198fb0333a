// Real-time throughput of the channel movie writer: 1080p29.97 '2vuy' frames through the writer
// beside the ffmpeg command line encoding the same frames with the same encoder and settings (each a
// whole process reading the same raw frames, timed alike and interleaved over several runs), the
// choice between FFmpeg's two ProRes encoders (speed and PSNR against the source), and how many
// simultaneous ProRes 422 channels hold real time.
#include "PixelBuffer/PixelBuffer.h"
#include "Writer/ChannelWriter.h"
#include "Writer/WriterCodec.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace palomir;

namespace {

constexpr std::uint32_t kWidth = 1920;
constexpr std::uint32_t kHeight = 1080;
constexpr int kDistinctFrames = 8;
constexpr int kFrames = 90; // three seconds of picture
constexpr int kComparedFrames = 300; // ten seconds: process start is a small part of either side
constexpr int kComparedRuns = 5;     // interleaved; the medians are reported
constexpr double kRealTime = 30000.0 / 1001.0;

const WriterFormat kFormat{kWidth, kHeight, 1001, 30000, false, 0, 48000};

struct Source {
    std::filesystem::path folder;
    std::filesystem::path raw;
    std::vector<PixelBufferRef> frames;

    Source()
    {
        char tmpl[] = "/tmp/palomir-writer-bench-XXXXXX";
        folder = ::mkdtemp(tmpl);
        raw = folder / "source.uyvy";
        std::ofstream out(raw, std::ios::binary);
        for (int n = 0; n < kDistinctFrames; ++n) {
            PixelBufferRef frame = PixelBuffer::make(kWidth, kHeight, PixelBuffer::Format::UYVY);
            // Gradients with a moving bar: detail for the encoders, motion for H.264.
            for (std::uint32_t y = 0; y < kHeight; ++y) {
                std::uint8_t* row = frame->row(y);
                for (std::uint32_t x = 0; x < kWidth; x += 2) {
                    bool bar = (x + std::uint32_t(n) * 48) % 640 < 64;
                    row[x * 2] = std::uint8_t(64 + (x * 128) / kWidth);
                    row[x * 2 + 1] = bar ? 235 : std::uint8_t(16 + (y * 200) / kHeight + (x % 7));
                    row[x * 2 + 2] = std::uint8_t(192 - (y * 128) / kHeight);
                    row[x * 2 + 3] = bar ? 235 : std::uint8_t(16 + (y * 200) / kHeight + ((x + 3) % 7));
                }
                out.write(reinterpret_cast<const char*>(row), kWidth * 2);
            }
            frames.push_back(frame);
        }
    }
    ~Source() { std::filesystem::remove_all(folder); }
};

Source& source()
{
    static Source shared;
    return shared;
}

// CPU seconds used so far by this process (all threads) or by its finished children. On a shared
// machine wall time says little; CPU time per frame says what real time would cost.
double cpuSeconds(int who)
{
    struct rusage usage {};
    ::getrusage(who, &usage);
    auto sec = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return sec(usage.ru_utime) + sec(usage.ru_stime);
}

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Feeds every frame as fast as the writer takes it; a full queue is waited out, not skipped.
void feed(ChannelWriter& writer, int frames)
{
    const auto& pictures = source().frames;
    for (int n = 0; n < frames; ++n) {
        while (!writer.appendVideo(pictures[n % kDistinctFrames], n) && !writer.failed())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

struct Throughput {
    double fps = 0;           // per channel, wall clock
    double cpuMsPerFrame = 0; // CPU time per frame, all threads
};

// Each of `channels` writers running at once.
Throughput writerThroughput(PalomirCodec codec, int channels, int frames)
{
    std::vector<std::unique_ptr<ChannelWriter>> writers;
    for (int c = 0; c < channels; ++c) {
        writers.push_back(std::make_unique<ChannelWriter>());
        std::string path = (source().folder / ("writer-" + std::to_string(codec) + "-" + std::to_string(c))).string();
        if (Failure failure = writers.back()->open(path, "bench", codec, 0, kFormat)) {
            std::fprintf(stderr, "open failed: %s\n", failure->c_str());
            return {};
        }
    }
    auto start = std::chrono::steady_clock::now();
    double cpuStart = cpuSeconds(RUSAGE_SELF);
    std::vector<std::thread> feeders;
    for (auto& writer : writers)
        feeders.emplace_back([&writer, frames] {
            feed(*writer, frames);
            writer->close();
        });
    for (auto& feeder : feeders)
        feeder.join();
    double elapsed = seconds(start);
    double cpu = cpuSeconds(RUSAGE_SELF) - cpuStart;
    for (auto& writer : writers) {
        std::filesystem::remove(writer->filePath());
        if (writer->failed())
            return {};
    }
    return {frames / elapsed, cpu * 1000 / (double(frames) * channels)};
}

std::string run(const std::string& command)
{
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::string output;
    char chunk[4096];
    while (pipe && std::fgets(chunk, sizeof chunk, pipe.get()))
        output += chunk;
    return output;
}

std::string rawInput()
{
    return "-f rawvideo -pix_fmt uyvy422 -s 1920x1080 -framerate 30000/1001 -stream_loop -1 -i '"
           + source().raw.string() + "'";
}

// The ffmpeg command line writing `out` with the encoder arguments.
Throughput cliThroughput(const std::string& encoder, const std::filesystem::path& out, int frames)
{
    std::string command = "ffmpeg -nostdin -v error -y " + rawInput() + " -frames:v " + std::to_string(frames)
                          + " " + encoder + " -frag_duration 2000000 -f mov '" + out.string() + "' 2>&1";
    auto start = std::chrono::steady_clock::now();
    double cpuStart = cpuSeconds(RUSAGE_CHILDREN);
    std::string errors = run(command);
    double elapsed = seconds(start);
    double cpu = cpuSeconds(RUSAGE_CHILDREN) - cpuStart;
    if (!errors.empty())
        std::fprintf(stderr, "%s", errors.c_str());
    return {frames / elapsed, cpu * 1000 / frames};
}

// Average PSNR of the written file against the source frames.
double psnr(const std::filesystem::path& file, int frames)
{
    std::string command = "ffmpeg -nostdin -i '" + file.string() + "' " + rawInput() + " -frames:v "
                          + std::to_string(frames)
                          + " -lavfi '[0:v]format=yuv422p10le[a];[1:v]format=yuv422p10le[b];[a][b]psnr'"
                            " -f null - 2>&1";
    std::string log = run(command);
    auto at = log.rfind("average:");
    return at == std::string::npos ? 0 : std::atof(log.c_str() + at + 8);
}

const char* proResProfile(PalomirCodec codec)
{
    return codec == PALOMIR_CODEC_PRORES_422_HQ ? "3" : "2";
}

std::string cliEncoderArguments(PalomirCodec codec)
{
    if (codec == PALOMIR_CODEC_H264) {
        double fps = kRealTime;
        return "-c:v libx264 -preset veryfast -pix_fmt yuv420p -bf 0 -g "
               + std::to_string(WriterCodec::keyFrameInterval(fps)) + " -b:v "
               + std::to_string(WriterCodec::averageBitRate(0, kWidth, kHeight, fps));
    }
    return std::string("-c:v ") + WriterCodec::forCode(codec).encoder + " -profile:v " + proResProfile(codec)
           + " -pix_fmt yuv422p10le";
}

// The writer as a whole process, as the command line is one: a child reads the raw frames, writes
// them through one writer and ends; its CPU time is read from its usage like ffmpeg's.
Throughput writerProcessThroughput(PalomirCodec codec, int frames)
{
    source(); // the raw frames exist before the child reads them
    auto start = std::chrono::steady_clock::now();
    double cpuStart = cpuSeconds(RUSAGE_CHILDREN);
    pid_t pid = ::fork();
    if (pid == 0) {
        std::ifstream in(source().raw, std::ios::binary);
        std::vector<PixelBufferRef> read;
        for (int n = 0; n < kDistinctFrames; ++n) {
            PixelBufferRef frame = PixelBuffer::make(kWidth, kHeight, PixelBuffer::Format::UYVY);
            for (std::uint32_t y = 0; y < kHeight; ++y)
                in.read(reinterpret_cast<char*>(frame->row(y)), kWidth * 2);
            read.push_back(frame);
        }
        ChannelWriter writer;
        std::string path = (source().folder / "writer-process").string();
        if (writer.open(path, "bench", codec, 0, kFormat))
            ::_exit(1);
        for (int n = 0; n < frames; ++n)
            while (!writer.appendVideo(read[std::size_t(n) % read.size()], n) && !writer.failed())
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        writer.close();
        ::_exit(writer.failed() ? 1 : 0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    double elapsed = seconds(start);
    double cpu = cpuSeconds(RUSAGE_CHILDREN) - cpuStart;
    std::filesystem::remove(source().folder / "writer-process.mov");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    return {frames / elapsed, cpu * 1000 / frames};
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The writer beside the command line, same encoder, settings and frames, both whole processes.
void WriterAgainstCommandLine(benchmark::State& state)
{
    auto codec = static_cast<PalomirCodec>(state.range(0));
    Throughput writer, cli;
    for (auto _ : state) {
        std::vector<double> writerFps, writerCpu, cliFps, cliCpu;
        for (int run = 0; run < kComparedRuns; ++run) {
            Throughput w = writerProcessThroughput(codec, kComparedFrames);
            Throughput c = cliThroughput(cliEncoderArguments(codec), source().folder / "cli.mov", kComparedFrames);
            writerFps.push_back(w.fps);
            writerCpu.push_back(w.cpuMsPerFrame);
            cliFps.push_back(c.fps);
            cliCpu.push_back(c.cpuMsPerFrame);
        }
        writer = {median(writerFps), median(writerCpu)};
        cli = {median(cliFps), median(cliCpu)};
    }
    state.counters["writer_fps"] = writer.fps;
    state.counters["ffmpeg_fps"] = cli.fps;
    state.counters["ratio"] = cli.fps > 0 ? writer.fps / cli.fps : 0;
    state.counters["writer_cpu_ms"] = writer.cpuMsPerFrame;
    state.counters["ffmpeg_cpu_ms"] = cli.cpuMsPerFrame;
    // Above 1 the writer spends less CPU per frame than the command line.
    state.counters["cpu_ratio"] = writer.cpuMsPerFrame > 0 ? cli.cpuMsPerFrame / writer.cpuMsPerFrame : 0;
}

// FFmpeg's two ProRes 422 encoders: speed and picture quality on the same frames.
void ProResEncoderChoice(benchmark::State& state)
{
    const char* encoder = state.range(0) == 0 ? "prores_aw" : "prores_ks";
    auto out = source().folder / (std::string(encoder) + ".mov");
    Throughput speed;
    double quality = 0;
    for (auto _ : state) {
        speed = cliThroughput(std::string("-c:v ") + encoder + " -profile:v 2 -pix_fmt yuv422p10le", out, 30);
        quality = psnr(out, 30);
    }
    state.SetLabel(encoder);
    state.counters["cpu_ms_per_frame"] = speed.cpuMsPerFrame;
    state.counters["psnr_db"] = quality;
}

// ProRes 422 channels written at once: each must keep 29.97 frames per second (real_time 1).
void SimultaneousProResChannels(benchmark::State& state)
{
    int channels = static_cast<int>(state.range(0));
    Throughput each;
    for (auto _ : state)
        each = writerThroughput(PALOMIR_CODEC_PRORES_422, channels, 60);
    state.counters["fps_per_channel"] = each.fps;
    state.counters["real_time"] = each.fps >= kRealTime ? 1 : 0;
    state.counters["cpu_ms_per_frame"] = each.cpuMsPerFrame;
    // What the CPU cost allows on this machine's cores if nothing else ran on them.
    double cores = double(std::thread::hardware_concurrency());
    state.counters["channels_by_cpu"] = each.cpuMsPerFrame > 0 ? cores * 1000 / (each.cpuMsPerFrame * kRealTime) : 0;
}

} // namespace

BENCHMARK(WriterAgainstCommandLine)
    ->Arg(PALOMIR_CODEC_PRORES_422)->Arg(PALOMIR_CODEC_PRORES_422_HQ)->Arg(PALOMIR_CODEC_H264)
    ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ProResEncoderChoice)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SimultaneousProResChannels)
    ->Arg(1)->Arg(2)->Arg(4)->Arg(6)->Arg(8)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
