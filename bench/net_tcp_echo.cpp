// Loopback round-trip time and echo throughput of PalomirTCPServer beside a plain blocking-socket
// echo server in the same process; the ratios (server / baseline) are printed at the end.
#include "Net/PalomirTCPServer.h"
#include "Support/UniqueFd.h"
#include "TestSupport/NetTestSupport.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <thread>

using namespace palomir;

namespace {

// Times one client against one echo server on loopback, in two message sizes and with two server
// types. The benchmark templates take the server as a parameter, so the client side is identical
// for both: build the server, connect to the port it reports, then send a message and read it all
// back before the next iteration. The reporter collects each run's time by name while the table
// prints, and main divides the pairs afterwards.
constexpr std::size_t kRoundTripBytes = 32;
constexpr std::size_t kChunkBytes = 64 * 1024;

// Turns off Nagle's algorithm, so a small write goes out at once instead of waiting for the
// acknowledgement of earlier data, which would distort the round-trip time.
void noDelay(int fd)
{
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// TCP keeps no message boundaries, so one recv may return only part of an echo; the loop goes on
// until exactly size bytes have arrived. It gives up with false on a disconnect (0) or an error
// (-1).
bool readAll(int fd, char* data, std::size_t size)
{
    while (size > 0) {
        ssize_t got = ::recv(fd, data, size, 0);
        if (got <= 0)
            return false;
        data += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

UniqueFd connectLoopback(std::uint16_t port)
{
    UniqueFd fd = test::connectTCP(port);
    if (fd)
        noDelay(fd.get());
    return fd;
}

// The baseline: one thread, blocking accept, recv and send on a single connection.
class BlockingEchoServer {
public:
    // The port is left at zero in the address, so the kernel picks a free one and getsockname
    // reads it back. Listening starts before the thread does, so a client can connect before
    // accept4 has run.
    BlockingEchoServer()
    {
        listener_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_.get(), 1);
        socklen_t length = sizeof address;
        ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            UniqueFd peer(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            noDelay(peer.get());
            char buffer[kChunkBytes];
            for (ssize_t got; (got = ::recv(peer.get(), buffer, sizeof buffer, 0)) > 0;)
                if (!test::sendAll(peer.get(), std::string_view(buffer, static_cast<std::size_t>(got))))
                    break;
        });
    }
    ~BlockingEchoServer() { thread_.join(); } // ends when the client disconnects
    std::uint16_t port() const { return port_; }

private:
    UniqueFd listener_;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

class PalomirEchoServer {
public:
    PalomirEchoServer() : server_("bench")
    {
        server_.start(0, true, true, {},
                      [](std::vector<std::uint8_t> bytes, const PalomirTCPServer::Connection& connection) {
                          connection->send(bytes);
                      },
                      {}, [this](const PalomirServerState& state) { port_ = state.port; });
    }
    std::uint16_t port() const { return port_; }

private:
    // Declared before server_, so it is initialised first and destroyed last: the state callback
    // writes to it through this.
    std::uint16_t port_ = 0;
    PalomirTCPServer server_;
};

template <typename Server>
void roundTrip(benchmark::State& state)
{
    Server server;
    UniqueFd client = connectLoopback(server.port());
    char message[kRoundTripBytes] = {};
    for (auto _ : state) {
        if (!test::sendAll(client.get(), std::string_view(message, sizeof message))
            || !readAll(client.get(), message, sizeof message)) {
            state.SkipWithError("echo failed");
            break;
        }
    }
    // Closes the connection while the server still exists; the baseline's destructor joins a
    // thread that leaves its recv loop only when the connection ends.
    client.reset();
}

template <typename Server>
void throughput(benchmark::State& state)
{
    Server server;
    UniqueFd client = connectLoopback(server.port());
    std::string chunk(kChunkBytes, 'x');
    for (auto _ : state) {
        if (!test::sendAll(client.get(), std::string_view(chunk.data(), chunk.size()))
            || !readAll(client.get(), chunk.data(), chunk.size())) {
            state.SkipWithError("echo failed");
            break;
        }
    }
    // Counts each byte twice, out and back: 10 iterations give 10 * 65536 * 2 = 1310720 bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunkBytes * 2));
    client.reset();
}

// Keeps each run's time per iteration so the ratios can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& run : runs)
            if (!run.error_occurred)
                perIteration_[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    // Prints nothing if either run is absent, for instance filtered out or failed. Times of 30 and
    // 20 print 1.50; above 1 the baseline is faster.
    void printRatio(const char* what, const std::string& ours, const std::string& baseline) const
    {
        auto a = perIteration_.find(ours);
        auto b = perIteration_.find(baseline);
        if (a != perIteration_.end() && b != perIteration_.end() && b->second > 0)
            std::printf("%s: PalomirTCPServer / blocking baseline time per iteration = %.2f\n", what, a->second / b->second);
    }

private:
    std::map<std::string, double> perIteration_;
};

} // namespace

// Wall time is measured because the echo work runs outside the benchmark's thread. UseRealTime
// also appends "/real_time" to the reported name, which the lookups in main must match.
BENCHMARK(roundTrip<BlockingEchoServer>)->Name("RoundTrip32B/Baseline")->UseRealTime();
BENCHMARK(roundTrip<PalomirEchoServer>)->Name("RoundTrip32B/PalomirTCPServer")->UseRealTime();
BENCHMARK(throughput<BlockingEchoServer>)->Name("Echo64KiB/Baseline")->UseRealTime();
BENCHMARK(throughput<PalomirEchoServer>)->Name("Echo64KiB/PalomirTCPServer")->UseRealTime();

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("round trip", "RoundTrip32B/PalomirTCPServer/real_time", "RoundTrip32B/Baseline/real_time");
    reporter.printRatio("echo 64 KiB", "Echo64KiB/PalomirTCPServer/real_time", "Echo64KiB/Baseline/real_time");
    benchmark::Shutdown();
    return 0;
}
