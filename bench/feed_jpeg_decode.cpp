// JPEG decode through the camera feed's path (header check, pooled BGRA buffer) beside a bare
// turbojpeg decode of the same 720p and 1080p pictures into one reused buffer, and beside tjbench
// itself (package libjpeg-turbo-progs) decoding the same file to BGRX. The feed's path should cost
// at most a tenth more.
#include "Feed/JPEGDecoder.h"

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kQuality = 85;

// Encodes a synthetic picture: gradients for the smooth areas, a little noise for detail. The seed
// is fixed, so a given size always yields the same bytes and both benchmarks decode the same
// picture.
std::vector<std::uint8_t> cameraLikeJpeg(int width, int height)
{
    std::vector<std::uint8_t> pixels(std::size_t(width) * std::size_t(height) * 4);
    std::uint32_t noise = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The generator wraps modulo 2^32. Only its top bits are used, as the low bits of such
            // a sequence repeat quickly: `>> 29` gives 0 to 7, `>> 28` gives 0 to 15.
            noise = noise * 1664525u + 1013904223u;
            std::uint8_t* p = &pixels[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
            p[0] = std::uint8_t(x * 255 / width + (noise >> 29));
            p[1] = std::uint8_t(y * 255 / height + (noise >> 28));
            p[2] = std::uint8_t((x + y) / 8 + (noise >> 29));
        }
    tjhandle handle = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    // Pitch 0 means tightly packed rows. The null `jpeg` makes turbojpeg allocate the output,
    // hence the tjFree after the copy.
    tjCompress2(handle, pixels.data(), width, 0, height, TJPF_BGRX, &jpeg, &size, TJSAMP_422, kQuality, 0);
    std::vector<std::uint8_t> result(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(handle);
    return result;
}

// Milliseconds per picture as tjbench reports its decode of `jpeg` to BGRX; 0 when it is missing.
double tjbenchMilliseconds(const std::vector<std::uint8_t>& jpeg)
{
    char name[] = "/tmp/palomir-jpeg-bench-XXXXXX.jpg";
    // The 4 is the length of ".jpg", which mkstemps keeps while it fills in the X's.
    int fd = ::mkstemps(name, 4);
    if (fd < 0)
        return 0;
    bool written = ::write(fd, jpeg.data(), jpeg.size()) == ssize_t(jpeg.size());
    ::close(fd);
    std::string command = std::string("tjbench '") + name + "' -benchtime 2 -warmup 0.5 -bgrx -nowrite 2>&1";
    // After a short write the pipe stays null: the loop is skipped, pclose is not called and the
    // result is 0.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(written ? ::popen(command.c_str(), "r") : nullptr, ::pclose);
    double fps = 0;
    char line[512];
    while (pipe && std::fgets(line, sizeof line, pipe.get()))
        if (const char* at = std::strstr(line, "Decompress    --> Frame rate:"))
            fps = std::atof(at + std::strlen("Decompress    --> Frame rate:"));
    // Closing the pipe waits for tjbench to exit, so the file is removed only afterwards.
    pipe.reset();
    ::unlink(name);
    // Frames per second to milliseconds: 400 becomes 2.5.
    return fps > 0 ? 1000 / fps : 0;
}

void FeedDecode(benchmark::State& state)
{
    const auto jpeg = cameraLikeJpeg(int(state.range(0)), int(state.range(1)));
    palomir::JPEGDecoder decoder;
    auto began = std::chrono::steady_clock::now();
    for (auto _ : state)
        benchmark::DoNotOptimize(decoder.decode(jpeg));
    // Timed by hand because the ratio needs the mean inside this function; it is read before
    // tjbench starts, whose run must not count.
    double feed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count()
                  / double(state.iterations());
    double tjbench = tjbenchMilliseconds(jpeg);
    state.counters["feed_ms"] = feed;
    state.counters["tjbench_ms"] = tjbench;
    // 5.5 ms beside 5 ms gives 1.1; 0 means tjbench gave no figure.
    state.counters["ratio"] = tjbench > 0 ? feed / tjbench : 0;
}

void BareTurbojpegDecode(benchmark::State& state)
{
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    const auto jpeg = cameraLikeJpeg(width, height);
    std::vector<std::uint8_t> out(std::size_t(width) * std::size_t(height) * 4);
    tjhandle handle = tjInitDecompress();
    // Handle and output buffer are made before the loop, so only decoding is timed.
    for (auto _ : state)
        benchmark::DoNotOptimize(tjDecompress2(handle, jpeg.data(), jpeg.size(), out.data(), width, 0, height,
                                               TJPF_BGRX, 0));
    tjDestroy(handle);
}

} // namespace

BENCHMARK(BareTurbojpegDecode)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
// With no fixed iteration count the library may call the function several times while settling on
// one, and each call runs tjbench again.
BENCHMARK(FeedDecode)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
