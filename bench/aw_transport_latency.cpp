// Latency of one AW command to a loopback fake camera through PanasonicAWTransport and the shared
// control client (keep-alive), beside the same request made with a reused libcurl easy handle and
// with the curl program. Each reports p50 and p99 in microseconds.
#include "Camera/PanasonicAWTransport.h"
#include "Net/HTTPClient.h"
#include "Support/CurlHandles.h"
#include "TestSupport/LoopbackHTTPServer.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

using namespace palomir;
using palomir::test::LoopbackHTTPServer;

namespace {

using Clock = std::chrono::steady_clock;

LoopbackHTTPServer& fakeCamera()
{
    // Started on the first call and then shared, so all three benchmarks send to the same server
    // and port.
    static LoopbackHTTPServer server;
    return server;
}

std::string commandURL()
{
    // %23 is an escaped #, which unescaped would start the URL's fragment and never reach the
    // server.
    return "http://127.0.0.1:" + std::to_string(fakeCamera().port()) + "/cgi-bin/aw_ptz?cmd=%23P99&res=1";
}

// Runs `once` per iteration and reports the median and 99th percentile of its duration.
template <typename Fn>
void measure(benchmark::State& state, Fn once)
{
    std::vector<double> micros;
    for (auto _ : state) {
        auto started = Clock::now();
        bool ok = once();
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - started).count());
        if (!ok) {
            state.SkipWithError("request failed");
            return;
        }
    }
    std::sort(micros.begin(), micros.end());
    // Picks by rank without interpolating: of 2000 sorted samples, 0.50 takes index 1000. The min
    // keeps a q of 1 on the last sample.
    auto at = [&](double q) { return micros[std::min(micros.size() - 1, static_cast<std::size_t>(q * micros.size()))]; };
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
}

void BM_AWTransportKeepAlive(benchmark::State& state)
{
    Camera camera;
    camera.host = "127.0.0.1";
    camera.port = fakeCamera().port();
    const PanasonicAWTransport aw(HTTPClient::palomirControl());
    measure(state, [&] {
        aw.drive(PTZAxis::pan, 1, camera);
        return true;
    });
}

// Claims the whole body as written: any other count makes libcurl fail the transfer, and without a
// callback it would print the body to standard output.
size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

void BM_LibcurlReusedHandle(benchmark::State& state)
{
    // One handle serves every iteration, since libcurl keeps the open connection with it.
    CurlEasyPtr easy = curlEasyInit();
    // libcurl keeps only a pointer to this list, so it has to live until the last request is done.
    CurlListPtr headers(
        curl_slist_append(curl_slist_append(nullptr, "Accept-Encoding: identity"), "Connection: keep-alive"));
    const std::string url = commandURL();
    curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &discard);
    // Bypasses any proxy named in the environment, for every host.
    curl_easy_setopt(easy.get(), CURLOPT_NOPROXY, "*");
    // CURLE_OK means the transfer completed; an HTTP error status would count as success too.
    measure(state, [&] { return curl_easy_perform(easy.get()) == CURLE_OK; });
}

void BM_CurlProgram(benchmark::State& state)
{
    const std::string url = commandURL();
    std::vector<std::string> args = {"curl", "-s", "-o", "/dev/null", "--noproxy", "*", url};
    std::vector<char*> argv;
    // These pointers lead into the strings of args, which must stay unchanged while the benchmark
    // runs.
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    // Each sample spans the program's whole life: spawn, connection, request and exit.
    measure(state, [&] {
        pid_t pid = 0;
        if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0)
            return false;
        int status = 0;
        // Waiting also reaps the child, so none pile up as zombies over the iterations.
        return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    });
}

} // namespace

BENCHMARK(BM_AWTransportKeepAlive)->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LibcurlReusedHandle)->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CurlProgram)->Iterations(200)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
