// One camera session fed 1,000 drive requests a second for two seconds, as a jittery joystick
// would: reports the transport calls it made per second beside the most its protocol's interval
// allows (the ratio), and the worst spacing error of consecutive calls against that interval
// (shortest gap minus interval must never be negative; the longest shows the slack). Run with an
// in-process transport that answers at once and with the AW transport against a loopback camera.
#include "Camera/CameraSession.h"
#include "Camera/PanasonicAWTransport.h"
#include "Net/HTTPClient.h"
#include "TestSupport/RecordingTransport.h"
#include "TestSupport/LoopbackHTTPServer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace palomir;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kRequestPeriod = 1ms;
constexpr auto kRunLength = 2s;

// Drives the session at 1 kHz (pan and tilt every request, zoom every other one) and waits for its
// loop to finish.
void feed(CameraSession& session)
{
    auto next = Clock::now();
    auto end = next + kRunLength;
    for (int i = 0; next < end; ++i) {
        double swing = (i % 200) / 100.0 - 1.0;
        session.drive(PTZAxis::pan, swing);
        session.drive(PTZAxis::tilt, -swing);
        if (i % 2 == 0)
            session.drive(PTZAxis::zoom, swing / 2);
        next += kRequestPeriod;
        std::this_thread::sleep_until(next);
    }
    while (session.flushRunning())
        std::this_thread::sleep_for(1ms);
}

void report(benchmark::State& state, const std::vector<Clock::time_point>& calls, CameraProtocol protocol)
{
    if (calls.size() < 2) {
        state.SkipWithError("too few transport calls");
        return;
    }
    using Ms = std::chrono::duration<double, std::milli>;
    double interval = Ms(protocol.minimumCommandInterval()).count();
    double shortest = 1e9;
    double longest = 0;
    for (std::size_t i = 1; i < calls.size(); ++i) {
        double gap = Ms(calls[i] - calls[i - 1]).count();
        shortest = std::min(shortest, gap);
        longest = std::max(longest, gap);
    }
    double seconds = std::chrono::duration<double>(calls.back() - calls.front()).count();
    double perSecond = static_cast<double>(calls.size() - 1) / seconds;
    state.counters["sends_per_s"] = perSecond;
    state.counters["interval_limit_per_s"] = 1000.0 / interval;
    state.counters["ratio"] = perSecond / (1000.0 / interval);
    state.counters["min_gap_error_ms"] = shortest - interval;
    state.counters["max_gap_error_ms"] = longest - interval;
}

void BM_SessionPacingInProcess(benchmark::State& state)
{
    auto protocol = CameraProtocol(static_cast<CameraProtocol::Kind>(state.range(0)));
    state.SetLabel(std::string(protocol.rawValue()));
    auto log = std::make_shared<test::EventLog>();
    auto script = std::make_shared<test::RecordingTransport::Script>(log);
    for (auto _ : state) {
        Camera camera;
        camera.name = "bench";
        camera.host = "10.0.0.5";
        camera.protocolKind = protocol;
        auto session = CameraSession::create(camera, std::make_unique<test::RecordingTransport>(script, protocol));
        feed(*session);
    }
    std::vector<Clock::time_point> calls;
    for (const auto& event : log->events())
        calls.push_back(event.time);
    report(state, calls, protocol);
}

void BM_SessionPacingAWLoopback(benchmark::State& state)
{
    std::mutex mutex;
    std::vector<Clock::time_point> arrivals;
    test::LoopbackHTTPServer server([&](const test::LoopbackHTTPServer::Request& request) {
        std::lock_guard lock(mutex);
        arrivals.push_back(Clock::now());
        return test::LoopbackHTTPServer::ok(request);
    });
    for (auto _ : state) {
        Camera camera;
        camera.name = "bench";
        camera.host = "127.0.0.1";
        camera.port = server.port();
        auto session = CameraSession::create(camera, std::make_unique<PanasonicAWTransport>(HTTPClient::palomirControl()));
        feed(*session);
    }
    std::lock_guard lock(mutex);
    report(state, arrivals, CameraProtocol::panasonicAW);
}

} // namespace

BENCHMARK(BM_SessionPacingInProcess)
    ->Arg(CameraProtocol::panasonicAW)
    ->Arg(CameraProtocol::viscaIP)
    ->Arg(CameraProtocol::onvif)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionPacingAWLoopback)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
