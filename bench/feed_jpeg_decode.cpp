// JPEG decode through the camera feed's path (header check, pooled BGRA buffer) beside a bare
// turbojpeg decode of the same 720p and 1080p pictures into one reused buffer, as tjbench measures.
// The feed's path should cost at most a tenth more.
#include "Feed/JPEGDecoder.h"

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <cstdint>
#include <vector>

namespace {

constexpr int kQuality = 85;

std::vector<std::uint8_t> cameraLikeJpeg(int width, int height)
{
    std::vector<std::uint8_t> pixels(std::size_t(width) * std::size_t(height) * 4);
    std::uint32_t noise = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            noise = noise * 1664525u + 1013904223u;
            std::uint8_t* p = &pixels[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
            p[0] = std::uint8_t(x * 255 / width + (noise >> 29));
            p[1] = std::uint8_t(y * 255 / height + (noise >> 28));
            p[2] = std::uint8_t((x + y) / 8 + (noise >> 29));
        }
    tjhandle handle = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    tjCompress2(handle, pixels.data(), width, 0, height, TJPF_BGRX, &jpeg, &size, TJSAMP_422, kQuality, 0);
    std::vector<std::uint8_t> result(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(handle);
    return result;
}

void FeedDecode(benchmark::State& state)
{
    const auto jpeg = cameraLikeJpeg(int(state.range(0)), int(state.range(1)));
    palomir::JPEGDecoder decoder;
    for (auto _ : state)
        benchmark::DoNotOptimize(decoder.decode(jpeg));
}

void BareTurbojpegDecode(benchmark::State& state)
{
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    const auto jpeg = cameraLikeJpeg(width, height);
    std::vector<std::uint8_t> out(std::size_t(width) * std::size_t(height) * 4);
    tjhandle handle = tjInitDecompress();
    for (auto _ : state)
        benchmark::DoNotOptimize(tjDecompress2(handle, jpeg.data(), jpeg.size(), out.data(), width, 0, height,
                                               TJPF_BGRX, 0));
    tjDestroy(handle);
}

} // namespace

BENCHMARK(BareTurbojpegDecode)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK(FeedDecode)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
