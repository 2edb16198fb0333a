/*
 * Wraps one bound UDP socket for tests, with sending and timed receiving passed on to the shared
 * network helpers, and separately finds port numbers for listeners.
 */
#include "LoopbackUDPSocket.h"

#include <sys/socket.h>

#include <random>
#include <stdexcept>

namespace palomir::test {

LoopbackUDPSocket::LoopbackUDPSocket(const char* host, std::uint16_t port) : fd_(boundSocket(SOCK_DGRAM, port, host))
{
    if (!fd_)
        throw std::runtime_error("loopback UDP socket could not bind");
    port_ = localPort(fd_.get());
}

void LoopbackUDPSocket::sendTo(std::uint16_t port, const std::string& bytes)
{
    sendDatagram(fd_.get(), port, bytes);
}

std::optional<LoopbackUDPSocket::Datagram> LoopbackUDPSocket::receive(std::chrono::milliseconds within)
{
    return receiveDatagram(fd_.get(), within);
}

std::uint16_t LoopbackUDPSocket::freePort()
{
    constexpr int kFirst = 20000;
    constexpr int kCount = 12000; // up to 31999; Linux hands out ephemeral ports from 32768
    std::random_device seed;
    std::uniform_int_distribution<int> pick(kFirst, kFirst + kCount - 1);
    for (int attempt = 0; attempt < 200; ++attempt) {
        auto port = static_cast<std::uint16_t>(pick(seed));
        // The UDP socket is still held while TCP is tried, so both are free at once. Both close
        // before the return, leaving the number for the caller to bind; nothing reserves it until
        // then.
        if (boundSocket(SOCK_DGRAM, port, "0.0.0.0", true) && boundSocket(SOCK_STREAM, port, "0.0.0.0", true))
            return port;
    }
    throw std::runtime_error("no free port for both UDP and TCP");
}

} // namespace palomir::test
