// 1080p25 H.264 and HEVC access units decoded to BGRA through the RTSP picture decoder, beside the
// ffmpeg CLI decoding the same raw stream to BGRA (`-pix_fmt bgra -f null -`) with the same threads
// (two slice threads for the decoder, two for the conversion to BGRA). The two sides take turns,
// each iteration running both, so a busy machine weighs on both alike. Median milliseconds per
// picture each, and our median over the CLI's, which should stay at or below 1.1.
#include "Decoder/VideoSampleDecoder.h"
#include "PixelBuffer/PixelBuffer.h"
#include "TestSupport/AnnexBSamples.h"

#include "TestSupport/FfmpegRunTime.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kThreads = 2;
constexpr double kSeconds = 4;
constexpr int kRuns = 9;

struct Stream {
    std::string path;
    std::vector<palomir::EncodedVideoSample> samples;
};

// The stream, made once per run by the ffmpeg CLI in a temporary folder.
const Stream& stream(palomir::VideoFormat::Codec codec)
{
    static std::map<palomir::VideoFormat::Codec, Stream> made;
    auto found = made.find(codec);
    if (found != made.end())
        return found->second;
    char folder[] = "/tmp/palomir-sample-decode-bench-XXXXXX";
    if (!::mkdtemp(folder))
        std::abort();
    Stream s;
    s.path = std::string(folder) + (codec == palomir::VideoFormat::Codec::h264 ? "/stream.h264" : "/stream.hevc");
    if (!palomir::test::encodeAnnexB(s.path, codec, 1920, 1080, kSeconds))
        std::abort();
    s.samples = palomir::test::annexBSamples(s.path, codec);
    return made.emplace(codec, std::move(s)).first->second;
}

// The CLI's own measure of its run, decoding the same input.
double cliSeconds(const std::string& path)
{
    const std::string threads = std::to_string(kThreads);
    return palomir::test::ffmpegRunSeconds("-threads " + threads + " -thread_type slice -i '" + path
                                           + "' -filter_threads " + threads + " -pix_fmt bgra -f null -");
}

// Our decoder's run over every unit; false when a unit gave no picture.
bool oursSeconds(const Stream& s, double& seconds)
{
    palomir::VideoSampleDecoder decoder(kThreads);
    std::size_t pictures = 0;
    const auto began = std::chrono::steady_clock::now();
    for (const auto& sample : s.samples)
        if (auto picture = decoder.decode(sample)) {
            benchmark::DoNotOptimize(picture->data());
            ++pictures;
        }
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    return pictures == s.samples.size();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void SampleDecode1080p(benchmark::State& state)
{
    const auto codec = state.range(0) ? palomir::VideoFormat::Codec::hevc : palomir::VideoFormat::Codec::h264;
    const Stream& s = stream(codec);
    const double units = double(s.samples.size());
    std::vector<double> ours;
    std::vector<double> cli;
    bool everyPicture = true;
    for (auto _ : state) {
        // Each side goes first in turn.
        double seconds = 0;
        if (ours.size() % 2)
            cli.push_back(cliSeconds(s.path) / units);
        everyPicture &= oursSeconds(s, seconds);
        ours.push_back(seconds / units);
        if (cli.size() < ours.size())
            cli.push_back(cliSeconds(s.path) / units);
    }
    const double oursMedian = median(ours);
    const double cliMedian = median(cli);
    state.counters["ours_ms"] = 1000 * oursMedian;
    state.counters["ffmpeg_ms"] = 1000 * cliMedian;
    state.counters["ratio"] = cliMedian > 0 ? oursMedian / cliMedian : 0;
    if (!everyPicture)
        state.SkipWithError("the decoder did not give a picture for every unit");
}

} // namespace

BENCHMARK(SampleDecode1080p)->Arg(0)->Arg(1)->Iterations(kRuns)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_MAIN();
