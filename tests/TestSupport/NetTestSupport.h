#pragma once

#include "Net/PalomirServerState.h"
#include "Net/PalomirSocketAddress.h"
#include "Support/UniqueFd.h"

#include <netinet/in.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace palomir::test {

// Everything a test's callbacks record, read back with bounded waits.
class Recorder {
public:
    void add(std::string event);
    std::vector<std::string> events() const;
    // Waits until the predicate holds over the events, at most `limit`.
    bool waitFor(const std::function<bool(const std::vector<std::string>&)>& done,
                 std::chrono::milliseconds limit = std::chrono::seconds(3)) const;
    bool waitForCount(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(3)) const;
    std::size_t count(const std::string& event) const;

private:
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    std::vector<std::string> events_;
};

// Plain blocking sockets that play the peer, on 127.0.0.1 unless told.

// host:port as an IPv4 socket address.
sockaddr_in ipv4Address(std::uint16_t port, const char* host = "127.0.0.1");
// 127.0.0.1 and the port as a resolver would give it, for tests that replace the resolver.
PalomirSocketAddress loopbackAddress(std::uint16_t port);
// A socket of `type` (SOCK_STREAM or SOCK_DGRAM) bound to host:port, port 0 taking one the kernel
// picks; invalid when the host is no IPv4 address or the bind fails. With `reuseAddress` another socket may bind the same port on
// another address beside it. Bound and never listening, a TCP socket holds its port and refuses
// every connection.
UniqueFd boundSocket(int type, std::uint16_t port = 0, const char* host = "127.0.0.1", bool reuseAddress = false);
UniqueFd boundUDP();
// The port the socket is bound to; 0 when it has none.
std::uint16_t localPort(int fd);
// A loopback TCP port that was free a moment ago and that nothing listens on: connections to it
// are refused at once.
std::uint16_t closedPort();

// A TCP listener on host at a port the kernel picks (read it with localPort).
UniqueFd listeningTCP(int backlog = 4, const char* host = "127.0.0.1");
// The next connection the listener takes, waiting at most `limit`; none when nobody came.
UniqueFd acceptWithin(int listener, std::chrono::milliseconds limit = std::chrono::seconds(3));
// Whether an IPv4 TCP listener on `port` has taken every connection made to it so far: its accept
// queue, as the kernel's socket table shows it, is empty. False when nothing listens there.
bool acceptQueueEmpty(std::uint16_t port);
// A receive buffer size, when given, is set before connecting (a peer that stops reading then
// stalls its sender soon).
UniqueFd connectTCP(std::uint16_t port, const char* host = "127.0.0.1", int receiveBuffer = 0);
// A non-blocking connection to 127.0.0.1:port, begun and not waited for.
UniqueFd startConnectTCP(std::uint16_t port);

struct Datagram {
    std::string bytes;
    std::uint16_t fromPort = 0;
    std::chrono::steady_clock::time_point at;
};
void sendDatagram(int fd, std::uint16_t port, std::string_view bytes, const char* host = "127.0.0.1");
// The next datagram, waiting at most `limit`; none when nothing came.
std::optional<Datagram> receiveDatagram(int fd, std::chrono::milliseconds limit = std::chrono::seconds(3));

bool sendAll(int fd, std::string_view bytes);
// Reads up to `count` bytes, waiting at most `limit`; fewer when the peer ends or time runs out.
std::string receive(int fd, std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(3));
// True when the peer ended the stream (EOF or reset) within `limit`.
bool waitForEnd(int fd, std::chrono::milliseconds limit = std::chrono::seconds(3));

std::string text(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> bytesOf(std::string_view text);
// "listening", "failed <reason>" or "idle", for recording a server's states in order.
std::string serverStateText(const PalomirServerState& state);
// Lines of the diagnostics log that contain `needle`.
std::size_t logLinesContaining(const std::string& needle);

} // namespace palomir::test
