#include "LoopbackUDPSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace palomir::test {

namespace {

sockaddr_in loopback(std::uint16_t port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

bool bindsOnAnyAddress(int type, std::uint16_t port)
{
    int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    int reuse = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

} // namespace

LoopbackUDPSocket::LoopbackUDPSocket(const char* host)
{
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    auto address = loopback(0);
    ::inet_pton(AF_INET, host, &address.sin_addr);
    socklen_t length = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("loopback UDP socket could not bind");
    port_ = ntohs(address.sin_port);
}

LoopbackUDPSocket::~LoopbackUDPSocket()
{
    ::close(fd_);
}

void LoopbackUDPSocket::sendTo(std::uint16_t port, const std::string& bytes)
{
    auto address = loopback(port);
    ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
}

std::optional<LoopbackUDPSocket::Datagram> LoopbackUDPSocket::receive(std::chrono::milliseconds within)
{
    pollfd entry {fd_, POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(within.count())) != 1)
        return std::nullopt;
    char buffer[65536];
    sockaddr_in from {};
    socklen_t length = sizeof from;
    ssize_t n = ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
    if (n < 0)
        return std::nullopt;
    return Datagram {std::string(buffer, static_cast<std::size_t>(n)), ntohs(from.sin_port), std::chrono::steady_clock::now()};
}

std::uint16_t LoopbackUDPSocket::freePort()
{
    constexpr int kFirst = 20000;
    constexpr int kCount = 12000; // up to 31999; Linux hands out ephemeral ports from 32768
    std::random_device seed;
    std::uniform_int_distribution<int> pick(kFirst, kFirst + kCount - 1);
    for (int attempt = 0; attempt < 200; ++attempt) {
        auto port = static_cast<std::uint16_t>(pick(seed));
        if (bindsOnAnyAddress(SOCK_DGRAM, port) && bindsOnAnyAddress(SOCK_STREAM, port))
            return port;
    }
    throw std::runtime_error("no free port for both UDP and TCP");
}

} // namespace palomir::test
