// Cost of one capture callback at 1080p (copy into a pooled buffer, preview, gate, enqueue to the
// writer) beside a plain memcpy of the same rows. The channel is brought up on the simulator; the
// frames are handed to its callback directly so only the channel's own work is timed.
#include "DeckLink/Channel.h"
#include "DeckLink/DeckLinkLibrary.h"
#include "PixelBuffer/PixelBuffer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

using namespace palomir;

namespace {

constexpr std::int64_t kWidth = 1920;
constexpr std::int64_t kHeight = 1080;
constexpr std::int64_t kRowBytes = kWidth * 2;
constexpr std::int64_t kFrameMicroseconds = 40'000;
constexpr int kWarmUpFrames = 25;
constexpr int kPacedFrames = 75;

// A 1080p frame with its own pixels and a time stamp that advances per use.
class BenchFrame final : public IDeckLinkVideoInputFrame, public IDeckLinkVideoBuffer {
public:
    BenchFrame() : pixels_(std::size_t(kRowBytes * kHeight), 0x80) {}
    DeckLinkResult QueryInterface(const DeckLinkIID& iid, void** out) override
    {
        *out = iid == kIIDVideoBuffer ? static_cast<IDeckLinkVideoBuffer*>(this) : nullptr;
        return *out ? kDeckLinkOK : kDeckLinkNoInterface;
    }
    std::uint32_t AddRef() override { return 2; }
    std::uint32_t Release() override { return 1; }
    std::uint32_t GetFlags() override { return 0; }
    std::int64_t GetWidth() override { return kWidth; }
    std::int64_t GetHeight() override { return kHeight; }
    std::int64_t GetRowBytes() override { return kRowBytes; }
    DeckLinkResult GetTimecode(std::uint32_t, IDeckLinkTimecode** timecode) override
    {
        *timecode = nullptr;
        return kDeckLinkFail;
    }
    DeckLinkResult GetHardwareReferenceTimestamp(std::int64_t, std::int64_t* time, std::int64_t* duration) override
    {
        *time = (time_ += kFrameMicroseconds);
        *duration = kFrameMicroseconds;
        return kDeckLinkOK;
    }
    DeckLinkResult StartAccess(std::uint32_t) override { return kDeckLinkOK; }
    DeckLinkResult EndAccess(std::uint32_t) override { return kDeckLinkOK; }
    DeckLinkResult GetBytes(void** bytes) override
    {
        *bytes = pixels_.data();
        return kDeckLinkOK;
    }
    const std::uint8_t* pixels() const { return pixels_.data(); }

private:
    std::vector<std::uint8_t> pixels_;
    std::int64_t time_ = 0;
};

void CopyRows(benchmark::State& state)
{
    BenchFrame frame;
    PixelBufferRef buffer = PixelBuffer::make(kWidth, kHeight, PixelBuffer::Format::UYVY);
    for (auto _ : state) {
        for (std::int64_t y = 0; y < kHeight; ++y)
            std::memcpy(buffer->row(std::uint32_t(y)), frame.pixels() + y * kRowBytes, std::size_t(kRowBytes));
        benchmark::DoNotOptimize(buffer->data());
    }
}
BENCHMARK(CopyRows)->Unit(benchmark::kMillisecond);

void FrameCallback(benchmark::State& state)
{
    using Command = int (*)(const char*);
    auto command = reinterpret_cast<Command>(DeckLinkLibrary::shared().symbol("palomirsim_command"));
    if (!command || command(R"({"op":"addDevice","mode":"Hp25"})") < 0) {
        state.SkipWithError("the capture simulator is not on the search list");
        return;
    }
    char folder[] = "/tmp/palomir-capture-bench-XXXXXX";
    if (!::mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    ChannelConfig config;
    config.outputPathWithoutExtension = std::string(folder) + "/take";
    config.codec = PALOMIR_CODEC_PRORES_422_PROXY;
    {
        Channel channel(config);
        bool recording = state.range(0) != 0;
        Failure failure = channel.open();
        if (!failure)
            failure = channel.detectFormat(2000);
        if (!failure)
            failure = channel.arm(1, false);
        if (!failure && recording)
            failure = channel.openWriter();
        if (failure) {
            state.SkipWithError(failure->c_str());
            return;
        }
        channel.setRecordStart(0, 1);
        BenchFrame frame;
        // While recording, frames come at the signal's rate, as from a card: a writer fed faster
        // than real time only fills its queue and the pool with fresh buffers. One second of
        // warm-up lets the pool reach its working set.
        auto next = std::chrono::steady_clock::now();
        auto pace = [&] {
            next += std::chrono::microseconds(kFrameMicroseconds);
            std::this_thread::sleep_until(next);
        };
        for (int n = 0; recording && n < kWarmUpFrames; ++n) {
            channel.VideoInputFrameArrived(&frame, nullptr);
            pace();
        }
        for (auto _ : state) {
            channel.VideoInputFrameArrived(&frame, nullptr);
            if (recording) {
                state.PauseTiming();
                pace();
                state.ResumeTiming();
            }
        }
        channel.teardown();
    }
    std::filesystem::remove_all(folder);
    command(R"({"op":"reset"})");
}
// Argument 0: preview only; 1: recording a take (the writer encodes on its own threads).
BENCHMARK(FrameCallback)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(FrameCallback)->Arg(1)->Iterations(kPacedFrames)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
