/*
 * Gives network tests IPv4 sockets, timed waits and an event list. Recorder gathers events under a
 * lock and wakes its waiters at each addition. The helpers that bind, listen, accept or make a
 * blocking connection answer an empty UniqueFd on failure and leave the judgement to the test.
 * Tests usually bind first and ask localPort() for the number to connect or send to. The receiving
 * helpers take a limit, so a silent peer ends in an empty or short answer.
 */
#include "NetTestSupport.h"

#include "Support/FileUtil.h"
#include "System/PalomirDiagnostics.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace palomir::test {

void Recorder::add(std::string event)
{
    std::lock_guard guard(lock_);
    events_.push_back(std::move(event));
    // Wakes all waiters, since each may be waiting for a different condition.
    changed_.notify_all();
}

std::vector<std::string> Recorder::events() const
{
    std::lock_guard guard(lock_);
    return events_;
}

bool Recorder::waitFor(const std::function<bool(const std::vector<std::string>&)>& done,
                       std::chrono::milliseconds limit) const
{
    std::unique_lock guard(lock_);
    // The condition is checked before sleeping, so events already recorded count, and once more at
    // the limit. It runs with lock_ held, which is why it is given the events instead of calling
    // events().
    return changed_.wait_for(guard, limit, [&] { return done(events_); });
}

bool Recorder::waitForCount(std::size_t count, std::chrono::milliseconds limit) const
{
    return waitFor([count](const auto& events) { return events.size() >= count; }, limit);
}

std::size_t Recorder::count(const std::string& event) const
{
    std::lock_guard guard(lock_);
    return static_cast<std::size_t>(std::count(events_.begin(), events_.end(), event));
}

sockaddr_in ipv4Address(std::uint16_t port, const char* host)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    ::inet_pton(AF_INET, host, &address.sin_addr);
    return address;
}

PalomirSocketAddress loopbackAddress(std::uint16_t port)
{
    auto address = ipv4Address(port);
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&address);
    // Copies the raw bytes of the structure, so the result does not depend on the local variable.
    return {AF_INET, SOCK_STREAM, IPPROTO_TCP, std::vector<std::uint8_t>(raw, raw + sizeof address)};
}

UniqueFd boundSocket(int type, std::uint16_t port, const char* host, bool reuseAddress)
{
    UniqueFd fd(::socket(AF_INET, type | SOCK_CLOEXEC, 0));
    int on = 1;
    // Has to come before bind(), which is where the option takes effect.
    if (reuseAddress)
        ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    auto address = ipv4Address(port);
    // The host is parsed again because ipv4Address() does not report text that is no IPv4 address;
    // here that gives an empty descriptor.
    if (!fd || ::inet_pton(AF_INET, host, &address.sin_addr) != 1
        || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return {};
    return fd;
}

UniqueFd boundUDP()
{
    return boundSocket(SOCK_DGRAM);
}

std::uint16_t localPort(int fd)
{
    sockaddr_in address {};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    // The port is stored in network byte order; after binding to port 0 this is the number the
    // kernel chose.
    return ntohs(address.sin_port);
}

std::uint16_t closedPort()
{
    // The socket is a temporary that closes as this statement ends, so the port returned is one
    // that could be bound but no longer has this socket on it.
    return localPort(boundSocket(SOCK_STREAM).get());
}

UniqueFd listeningTCP(int backlog, const char* host)
{
    // Port 0 lets the kernel pick a free one, so tests need not agree on numbers.
    auto fd = boundSocket(SOCK_STREAM, 0, host);
    if (!fd || ::listen(fd.get(), backlog) != 0)
        return {};
    return fd;
}

UniqueFd acceptWithin(int listener, std::chrono::milliseconds limit)
{
    pollfd entry {listener, POLLIN, 0};
    // Zero means the limit passed and a negative value an error; both give an empty descriptor.
    if (::poll(&entry, 1, static_cast<int>(limit.count())) <= 0)
        return {};
    return UniqueFd(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
}

UniqueFd connectTCP(std::uint16_t port, const char* host, int receiveBuffer)
{
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // Set before connecting, because TCP settles its window scaling in the handshake. A small
    // buffer makes the sender feel a slow reader sooner.
    if (receiveBuffer > 0)
        ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    auto address = ipv4Address(port, host);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return {};
    return fd;
}

UniqueFd startConnectTCP(std::uint16_t port)
{
    // Non-blocking, so connect() returns at once, normally with the handshake still under way.
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    auto address = ipv4Address(port);
    ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    // Returned whatever connect() answered: the outcome is not known yet, and the caller has to
    // learn it from the socket.
    return fd;
}

void sendDatagram(int fd, std::uint16_t port, std::string_view bytes, const char* host)
{
    auto address = ipv4Address(port, host);
    ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
}

bool acceptQueueEmpty(std::uint16_t port)
{
    char local[8];
    // The kernel's table writes ports as four upper-case hex digits: 8080 becomes ":1F90".
    std::snprintf(local, sizeof local, ":%04X", unsigned(port));
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line); // the heading
    while (std::getline(table, line)) {
        // sl local_address rem_address st tx_queue:rx_queue …; a listener's rx_queue is its accept queue.
        std::istringstream fields(line);
        std::string slot, address, remote, state, queues;
        fields >> slot >> address >> remote >> state >> queues;
        // State 0A is a listening socket. Queues of "00000000:00000001" mean one connection waits
        // to be accepted, so the answer is false; eight zeros after the colon mean none does.
        if (state == "0A" && address.ends_with(local))
            return queues.substr(queues.find(':') + 1) == std::string(8, '0');
    }
    // No listener on that port is also answered with false, so true means a listener was found
    // with nothing waiting.
    return false;
}

std::optional<Datagram> receiveDatagram(int fd, std::chrono::milliseconds limit)
{
    pollfd entry {fd, POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(limit.count())) != 1)
        return std::nullopt;
    // Larger than the largest UDP payload over IPv4, 65,507 bytes, so no datagram is cut short.
    char buffer[65536];
    sockaddr_in from {};
    socklen_t length = sizeof from;
    ssize_t n = ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
    // Zero is not a failure: an empty datagram is valid and comes back with empty bytes.
    if (n < 0)
        return std::nullopt;
    return Datagram {std::string(buffer, static_cast<std::size_t>(n)), ntohs(from.sin_port), std::chrono::steady_clock::now()};
}

bool sendAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        // With MSG_NOSIGNAL a connection closed by the peer gives an error here instead of a
        // SIGPIPE that would end the test process.
        ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        // send() may take only a part: if 4 of 10 bytes went, the next round offers the other 6.
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

std::string receive(int fd, std::size_t count, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string bytes;
    while (bytes.size() < count) {
        // Worked out anew each round, so the limit covers the whole call and a peer that trickles
        // bytes cannot stretch it.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd entry {fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0)
            break;
        char buffer[65536];
        // Never asks for more than is still wanted; later bytes stay in the socket for the next
        // call.
        ssize_t got = ::recv(fd, buffer, std::min(sizeof buffer, count - bytes.size()), 0);
        if (got <= 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    // May be shorter than `count` after a timeout, an error or the peer's end, so callers have to
    // check the length.
    return bytes;
}

bool waitForEnd(int fd, std::chrono::milliseconds limit)
{
    pollfd entry {fd, POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(limit.count())) <= 0)
        return false;
    char byte;
    // Zero is an orderly end and a negative value an error such as a reset; both count as the end.
    // If a byte was waiting instead, it is consumed and the answer is false.
    return ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
}

std::string serverStateText(const PalomirServerState& state)
{
    switch (state.kind) {
    case PalomirServerState::Kind::listening: return "listening";
    case PalomirServerState::Kind::failed: return "failed " + state.reason;
    case PalomirServerState::Kind::idle: return "idle";
    }
    // Reached only by a value outside the listed kinds. Without a default case, a compiler can
    // warn when a new kind is not handled.
    return {};
}

std::string text(std::span<const std::uint8_t> bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

std::vector<std::uint8_t> bytesOf(std::string_view text)
{
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

std::size_t logLinesContaining(const std::string& needle)
{
    // Lines still on their way have to be in the file before it is read, or they would be missed.
    PalomirDiagnostics::flush();
    auto log = FileUtil::readFile(PalomirDiagnostics::logFile()).value_or("");
    std::istringstream lines(log);
    std::size_t count = 0;
    // A line counts once however often it holds the text; a log that cannot be read counts as
    // empty and gives 0.
    for (std::string line; std::getline(lines, line);)
        count += line.find(needle) != std::string::npos;
    return count;
}

} // namespace palomir::test
