// The programme's three outputs at once from the application state at 1080p25: the programme
// recording (H.264), the NDI output (the stand-in runtime in ../lib) and one live destination on
// nginx (tests/peers/nginx_live.py, started here), for PALOMIR_PROGRAMME_BENCH_SECONDS (default
// 20). Reported: the pictures the programme file holds beside those the run's length asks for, the
// stream's sent rate, the main thread's busy share while live (its CPU time over the wall time),
// its work per programme frame while live (its CPU time from one programme picture to the next:
// the frame loop or the stream's pump, the status poll and every other event; median and p99, and
// the p99 as a share of the 40 ms frame period) and the process's CPU per programme picture,
// beside the ffmpeg command line encoding a 1080p25 test source to an H.264 file and to the same
// nginx at once (one encode, `-f tee`), as a ratio (ours / the command line's; lower is better).
#include "Percentile.h"
#include "Core/AppState.h"
#include "Core/FramePresenter.h"
#include "Core/ProgrammeFrameLoop.h"
#include "Core/ProgrammeOutputs.h"
#include "Core/StreamingControl.h"
#include "Engines/Program/NDIOutputEngine.h"
#include "Engines/Program/ProgramCompositor.h"
#include "Engines/Program/ProgramRecorder.h"
#include "Engines/Program/StreamEngine.h"
#include "TestSupport/App/AddedDestination.h"
#include "TestSupport/App/TestAppEnvironment.h"
#include "TestSupport/CoreApplication.h"
#include "TestSupport/Ffprobe.h"
#include "TestSupport/MainLoop.h"
#include "TestSupport/ThreadCPUTime.h"

#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Kind = palomir::StreamEngine::State::Kind;

constexpr double kRate = 25;
constexpr auto kStartPatience = 30s;
constexpr auto kSampleInterval = 500ms;

int benchSeconds()
{
    const char* text = std::getenv("PALOMIR_PROGRAMME_BENCH_SECONDS");
    return text ? std::max(1, std::atoi(text)) : 20;
}

double cpuSeconds(int who)
{
    rusage usage {};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::string nginx(const std::string& verb, const fs::path& folder)
{
    return "/usr/bin/python3 " + std::string(PALOMIR_SOURCE_DIR) + "/tests/peers/nginx_live.py " + verb + " " +
           folder.string() + " >/dev/null";
}

// nginx recording on loopback, in a folder of its own, for the process's life.
struct Peer {
    fs::path folder;
    int port = 0;

    Peer()
    {
        char pattern[] = "/tmp/palomir-programme-bench-XXXXXX";
        folder = ::mkdtemp(pattern);
        std::system(nginx("start", folder).c_str());
        std::ifstream file(folder / "peer.json");
        const auto ports = nlohmann::json::parse(file, nullptr, false);
        port = ports.is_object() ? ports.value("rtmp", 0) : 0;
    }
    ~Peer()
    {
        std::system(nginx("stop", folder).c_str());
        fs::remove_all(folder);
    }
    std::string url() const { return "rtmp://127.0.0.1:" + std::to_string(port) + "/live"; }
};

struct FileVideo {
    std::int64_t frames = 0;
    double seconds = 0;
};

FileVideo fileVideo(const fs::path& file)
{
    const auto video = palomir::test::Ffprobe::stream(palomir::test::Ffprobe::read(file), "video");
    if (!video.is_object())
        return {};
    return {std::stoll(video.value("nb_frames", "0")), std::stod(video.value("duration", "0"))};
}

// The main thread's CPU time from each programme picture shown to the next, in milliseconds.
class FrameWork : public QObject, public palomir::FramePresenter {
public:
    void present(const palomir::PixelBufferRef&) override
    {
        if (stopped_)
            return;
        const auto now = palomir::test::threadCPUTime();
        if (last_)
            milliseconds.push_back(std::chrono::duration<double, std::milli>(now - *last_).count());
        last_ = now;
    }
    // Counts no picture from now on.
    void stop() { stopped_ = true; }
    std::vector<double> milliseconds;

private:
    std::optional<std::chrono::nanoseconds> last_;
    bool stopped_ = false;
};

struct ReceiverRelease {
    void operator()(PalomirNDIReceiver* receiver) const { palomirndi_receiver_release(receiver); }
};
using Receiver = std::unique_ptr<PalomirNDIReceiver, ReceiverRelease>;

void ProgrammeOutputs1080p25(benchmark::State& state)
{
    Peer peer;
    if (peer.port == 0) {
        state.SkipWithError("nginx did not start");
        return;
    }
    for (auto _ : state) {
        palomir::test::TestAppEnvironment env(palomir::test::TestAppEnvironment::Clock::qt,
                                              palomir::test::TestAppEnvironment::Secrets::memory,
                                              palomir::test::TestAppEnvironment::Streams::ffmpeg);
        env.ndiRuntime = true;
        palomir::AppState& app = env.state();
        const fs::path folder = env.home() / "Programme";
        fs::create_directories(folder);
        app.streaming().programDestination.set(folder);
        palomir::test::addDestination(app, "nginx", peer.url(), "programmeBench");
        // A slot on programme: the synthetic driver carries the sound.
        app.compositor().program = palomir::ProgramCompositor::Source::slot(1);

        const double cpuBefore = cpuSeconds(RUSAGE_SELF);
        const auto began = std::chrono::steady_clock::now();
        app.programmeOutputs().startProgramRecording();
        app.programmeOutputs().startNDIOutput();
        std::vector<Receiver> receivers;
        for (std::int64_t i = 0; i < state.range(0); ++i)
            receivers.emplace_back(palomirndi_receiver_create(app.ndiOutput().sourceName().c_str(), nullptr));
        app.streamingControl().goLive();
        if (!palomir::test::runEventsUntil([&] { return app.streamEngine().state().kind == Kind::live; },
                                           kStartPatience)) {
            state.SkipWithError("the stream did not go live");
            return;
        }
        // The rest of the run waits in the event loop, so the main thread's CPU time is the work it
        // does there, not a poll.
        const auto liveAt = std::chrono::steady_clock::now();
        const auto mainBefore = palomir::test::threadCPUTime();
        FrameWork frameWork;
        app.canvasProgram().attach(&frameWork);
        double sentRate = 0;
        double ndiRate = 0;
        QTimer sample;
        sample.callOnTimeout([&] {
            sentRate = app.streamEngine().sentRate();
            ndiRate = app.ndiOutput().sentRate();
        });
        sample.start(kSampleInterval);
        QEventLoop run;
        const auto remaining =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::seconds(benchSeconds()) - (liveAt - began));
        QTimer::singleShot(std::max(remaining, 0ms), &run, &QEventLoop::quit);
        run.exec();
        sample.stop();
        frameWork.stop();
        const double mainBusy = std::chrono::duration<double>(palomir::test::threadCPUTime() - mainBefore).count();
        const double liveSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - liveAt).count();
        app.streamingControl().stopLive();
        const int connections = app.ndiOutput().connections();
        app.ndiOutput().stop();
        receivers.clear();
        app.programRecorder().stop();
        const auto taken = app.programRecorder().framesWritten();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        app.programmeFrameLoop().cancel();
        palomir::test::runEventsUntil([&] { return app.streamEngine().state().kind == Kind::idle; }, kStartPatience);
        app.programRecorder().shutDown();
        const double cpu = cpuSeconds(RUSAGE_SELF) - cpuBefore;
        const auto file = folder / app.programRecorder().currentFile().value_or("");
        const auto [held, heldSeconds] = fileVideo(file);

        // The command line: one encode of the same size and rate to a file and to nginx at once.
        const std::string command =
            "ffmpeg -hide_banner -loglevel error -re -f lavfi -i testsrc2=size=1920x1080:rate=25 -f lavfi -i "
            "sine=frequency=440:sample_rate=48000 -t " +
            std::to_string(benchSeconds()) +
            " -map 0:v -map 1:a -c:v libx264 -preset veryfast -b:v 6M -g 50 -pix_fmt yuv420p -c:a aac -b:a 128k"
            " -f tee \"[f=mp4]" +
            (env.home() / "cli.mp4").string() + "|[f=flv]" + peer.url() + "/clibench\"";
        const double cliBefore = cpuSeconds(RUSAGE_CHILDREN);
        std::system(command.c_str());
        const double cliCPU = cpuSeconds(RUSAGE_CHILDREN) - cliBefore;
        const double cliFrames = benchSeconds() * kRate;

        state.counters["file_frames"] = double(held);
        state.counters["taken_frames"] = double(taken);
        state.counters["file_seconds"] = heldSeconds;
        state.counters["run_seconds"] = seconds;
        state.counters["expected_frames"] = seconds * kRate;
        state.counters["sent_fps"] = sentRate;
        state.counters["ndi_fps"] = ndiRate;
        state.counters["ndi_receivers"] = connections;
        state.counters["main_busy_share"] = mainBusy / liveSeconds;
        if (!frameWork.milliseconds.empty()) {
            const double p99 = palomir::bench::percentile(frameWork.milliseconds, 0.99);
            state.counters["main_ms_per_frame_p50"] = palomir::bench::percentile(frameWork.milliseconds, 0.5);
            state.counters["main_ms_per_frame_p99"] = p99;
            state.counters["main_p99_share_of_period"] = p99 / (1000 / kRate);
        }
        state.counters["cpu_ms_per_frame"] = held > 0 ? 1000 * cpu / double(held) : 0;
        state.counters["cli_cpu_ms_per_frame"] = 1000 * cliCPU / cliFrames;
        state.counters["ratio"] = held > 0 && cliCPU > 0 ? (cpu / double(held)) / (cliCPU / cliFrames) : 0;
        env.releaseState();
    }
}

} // namespace

int main(int argc, char** argv)
{
    palomir::test::coreApplication();
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("ProgrammeOutputs1080p25", ProgrammeOutputs1080p25)
        ->DenseRange(0, 2)
        ->ArgName("receivers")
        ->Iterations(1)
        ->Unit(benchmark::kSecond)
        ->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
