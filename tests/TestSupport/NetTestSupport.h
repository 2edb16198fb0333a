#pragma once

#include "Net/PalomirSocketAddress.h"
#include "Support/UniqueFd.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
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

// Plain blocking sockets on 127.0.0.1 that play the peer. A receive buffer size, when given, is set
// before connecting (a peer that stops reading then stalls its sender soon).
UniqueFd connectTCP(std::uint16_t port, const char* host = "127.0.0.1", int receiveBuffer = 0);
UniqueFd boundUDP();
// A TCP listener on 127.0.0.1 at a port the kernel picks (read it with localPort).
UniqueFd listeningTCP(int backlog = 4);
std::uint16_t localPort(int fd);
// 127.0.0.1 and the port as a resolver would give it, for tests that replace the resolver.
PalomirSocketAddress loopbackAddress(std::uint16_t port);
bool sendAll(int fd, std::string_view bytes);
// Reads up to `count` bytes, waiting at most `limit`; fewer when the peer ends or time runs out.
std::string receive(int fd, std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(3));
// True when the peer ended the stream (EOF or reset) within `limit`.
bool waitForEnd(int fd, std::chrono::milliseconds limit = std::chrono::seconds(3));

std::string text(const std::vector<std::uint8_t>& bytes);
// Lines of the diagnostics log that contain `needle`.
std::size_t logLinesContaining(const std::string& needle);

} // namespace palomir::test
