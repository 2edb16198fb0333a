// Packets per second through the video depacketiser for a 1080p30 H.264 stream caught from the
// ffmpeg CLI, beside a baseline that only copies each payload once (the least any depacketiser
// must do). Counters: the ratio to that baseline and the share of one core at 1080p30.
#include "Media/RTPVideoDepacketiser.h"
#include "Media/RTSP.h"
#include "Support/FileUtil.h"

#include <benchmark/benchmark.h>

#include <chrono>

using namespace palomir;

namespace {

constexpr double kFixtureFrames = 30; // one second at 30 frames per second

std::vector<RTSP::RTPPacket> loadPackets()
{
    const auto bytes = FileUtil::readFile(std::string(PALOMIR_SOURCE_DIR) + "/tests/TestSupport/RTPFixtures/h264_1920x1080.rtp");
    std::vector<RTSP::RTPPacket> packets;
    for (std::size_t at = 0; bytes && at + 2 <= bytes->size();) {
        const std::size_t length = static_cast<std::uint8_t>((*bytes)[at]) << 8 | static_cast<std::uint8_t>((*bytes)[at + 1]);
        const auto* start = reinterpret_cast<const std::uint8_t*>(bytes->data()) + at + 2;
        if (auto packet = RTSP::parseRTP({start, std::min(length, bytes->size() - at - 2)}))
            packets.push_back(std::move(*packet));
        at += 2 + length;
    }
    return packets;
}

const std::vector<RTSP::RTPPacket>& packets()
{
    static const auto loaded = loadPackets();
    return loaded;
}

double nanosecondsPerPacket(auto&& run, benchmark::State& state)
{
    const auto start = std::chrono::steady_clock::now();
    std::int64_t rounds = 0;
    for (auto _ : state) {
        run();
        ++rounds;
    }
    const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
    state.SetItemsProcessed(rounds * static_cast<std::int64_t>(packets().size()));
    return rounds ? elapsed.count() / static_cast<double>(rounds * packets().size()) : 0;
}

double gBaselineNanoseconds = 0;

void copyPayloads(benchmark::State& state)
{
    std::vector<std::uint8_t> sink;
    gBaselineNanoseconds = nanosecondsPerPacket([&] {
        sink.clear();
        for (const auto& packet : packets())
            sink.insert(sink.end(), packet.payload.begin(), packet.payload.end());
        benchmark::DoNotOptimize(sink.data());
    }, state);
}

void depacketise(benchmark::State& state)
{
    std::size_t units = 0;
    const auto perPacket = nanosecondsPerPacket([&] {
        RTPVideoDepacketiser depacketiser(RTSP::MediaDescription::Codec::h264, 90000, {});
        for (const auto& packet : packets())
            if (auto unit = depacketiser.append(packet))
                benchmark::DoNotOptimize(++units);
    }, state);
    const double packetsPerSecondAt30 = static_cast<double>(packets().size()) / kFixtureFrames * 30;
    state.counters["ratio_to_copy"] = gBaselineNanoseconds > 0 ? perPacket / gBaselineNanoseconds : 0;
    state.counters["core_percent_1080p30"] = perPacket * packetsPerSecondAt30 / 1e9 * 100;
}

} // namespace

BENCHMARK(copyPayloads);
BENCHMARK(depacketise);
BENCHMARK_MAIN();
