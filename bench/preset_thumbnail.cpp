// A 320×180 quality-70 thumbnail made from 1080p pictures (scale, then JPEG), beside the ffmpeg CLI
// scaling and encoding the same pictures to MJPEG (`-benchmark`, many pictures so its start-up does
// not count). Milliseconds per picture each, and ours over the CLI's, which should stay at or below 1.
#include "Engines/Capture/ThumbnailImage.h"
#include "PixelBuffer/PixelBuffer.h"
#include "TestSupport/FfmpegRunTime.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kPictures = 10;
constexpr int kLoops = 20; // each picture this many times: 200 thumbnails a run

struct Input {
    std::string path; // raw BGRA, the same pictures ours are made from
    std::vector<palomir::PixelBufferRef> pictures;
};

const Input& input()
{
    static Input made = [] {
        char folder[] = "/tmp/palomir-thumbnail-bench-XXXXXX";
        if (!::mkdtemp(folder))
            std::abort();
        Input in;
        in.path = std::string(folder) + "/pictures.bgra";
        std::ofstream out(in.path, std::ios::binary);
        for (int i = 0; i < kPictures; ++i) {
            auto picture = palomir::PixelBuffer::make(1920, 1080, palomir::PixelBuffer::Format::BGRA);
            for (std::uint32_t y = 0; y < 1080; ++y) {
                auto* row = picture->row(y);
                for (std::uint32_t x = 0; x < 1920; ++x) {
                    row[4 * x] = std::uint8_t(x + 3 * i);
                    row[4 * x + 1] = std::uint8_t(y * 2 + x / 5);
                    row[4 * x + 2] = std::uint8_t((x ^ y) + 11 * i);
                    row[4 * x + 3] = 0xFF;
                }
                out.write(reinterpret_cast<const char*>(row), 1920 * 4);
            }
            in.pictures.push_back(picture);
        }
        return in;
    }();
    return made;
}

double cliSeconds(const std::string& path)
{
    return palomir::test::ffmpegRunSeconds("-threads 1 -stream_loop " + std::to_string(kLoops - 1)
                                           + " -f rawvideo -pix_fmt bgra -s 1920x1080 -i '" + path
                                           + "' -vf scale=320:180:flags=area -pix_fmt yuvj420p -c:v mjpeg -q:v 4 "
                                             "-threads 1 -f null -");
}

void Thumbnail1080p(benchmark::State& state)
{
    const Input& in = input();
    palomir::ThumbnailImage image;
    double ours = 0, cli = 0;
    std::size_t made = 0;
    for (auto _ : state) {
        const auto began = std::chrono::steady_clock::now();
        for (int loop = 0; loop < kLoops; ++loop)
            for (const auto& picture : in.pictures) {
                auto jpeg = image.thumbnail(*picture);
                made += jpeg.has_value();
                benchmark::DoNotOptimize(jpeg);
            }
        ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        cli += cliSeconds(in.path);
    }
    const double thumbnails = double(kLoops * kPictures) * double(state.iterations());
    state.counters["ours_ms"] = 1000 * ours / thumbnails;
    state.counters["ffmpeg_ms"] = 1000 * cli / thumbnails;
    state.counters["ratio"] = cli > 0 ? ours / cli : 0;
    if (double(made) != thumbnails)
        state.SkipWithError("a thumbnail was not made");
}

} // namespace

BENCHMARK(Thumbnail1080p)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_MAIN();
