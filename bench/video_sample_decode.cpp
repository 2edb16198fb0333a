// 1080p25 H.264 and HEVC access units decoded to BGRA through the RTSP picture decoder, beside the
// ffmpeg CLI decoding the same raw stream to BGRA (`-pix_fmt bgra -f null -`) with the same decoder
// threads (two, slice threading). Milliseconds per picture each, and our time over the CLI's, which
// should stay at or below 1.1.
#include "Decoder/VideoSampleDecoder.h"
#include "PixelBuffer/PixelBuffer.h"
#include "TestSupport/AnnexBSamples.h"

#include "TestSupport/FfmpegRunTime.h"

#include <benchmark/benchmark.h>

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
    return palomir::test::ffmpegRunSeconds("-threads " + std::to_string(kThreads) + " -thread_type slice -i '" + path + "' -pix_fmt bgra -f null -");
}

void SampleDecode1080p(benchmark::State& state)
{
    const auto codec = state.range(0) ? palomir::VideoFormat::Codec::hevc : palomir::VideoFormat::Codec::h264;
    const Stream& s = stream(codec);
    std::size_t pictures = 0;
    double ours = 0;
    double cli = 0;
    for (auto _ : state) {
        palomir::VideoSampleDecoder decoder(kThreads);
        const auto began = std::chrono::steady_clock::now();
        for (const auto& sample : s.samples)
            if (auto picture = decoder.decode(sample)) {
                benchmark::DoNotOptimize(picture->data());
                ++pictures;
            }
        ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        cli += cliSeconds(s.path);
    }
    const double units = double(s.samples.size() * state.iterations());
    state.counters["ours_ms"] = 1000 * ours / units;
    state.counters["ffmpeg_ms"] = 1000 * cli / units;
    state.counters["ratio"] = cli > 0 ? ours / cli : 0;
    if (pictures != s.samples.size() * state.iterations())
        state.SkipWithError("the decoder did not give a picture for every unit");
}

} // namespace

BENCHMARK(SampleDecode1080p)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_MAIN();
