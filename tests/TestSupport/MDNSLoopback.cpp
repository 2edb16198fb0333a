/*
 * Plays the mDNS group for a browser under test: one socket collects the queries, another sends
 * prepared answers to the same port number.
 */
#include "TestSupport/MDNSLoopback.h"

#include "TestSupport/NetTestSupport.h"

#include <sys/socket.h>

#include <stdexcept>

namespace palomir::test {

namespace {

constexpr int kPortAttempts = 5;

} // namespace

MDNSLoopback::MDNSLoopback() : sender_(boundUDP())
{
    // The browser binds the wildcard address on the same port, so the stand-in shares it.
    for (int attempt = 0; attempt < kPortAttempts && port_ == 0; ++attempt) {
        // The probing socket closes at the end of this statement, so the port can be lost before
        // the next bind; hence the further attempts.
        const auto port = localPort(boundUDP().get());
        group_ = boundSocket(SOCK_DGRAM, port, "127.0.0.1", true);
        if (port != 0 && group_)
            port_ = port;
    }
    if (port_ == 0)
        throw std::runtime_error("no loopback port for the mDNS stand-in");
}

void MDNSLoopback::deliver(const std::vector<std::uint8_t>& datagram) const
{
    sendDatagram(sender_.get(), port_, text(datagram), "127.0.0.2");
}

std::optional<std::vector<std::uint8_t>> MDNSLoopback::receiveQuery(std::chrono::milliseconds limit) const
{
    auto datagram = receiveDatagram(group_.get(), limit);
    if (!datagram)
        return std::nullopt;
    return bytesOf(datagram->bytes);
}

} // namespace palomir::test
