#pragma once

#include "TestSupport/NetTestSupport.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace palomir::test {

// A plain UDP socket bound to a loopback address (127.0.0.1 unless told) on a free port (or the one
// asked for): sends to and receives from loopback.
class LoopbackUDPSocket {
public:
    using Datagram = test::Datagram;

    explicit LoopbackUDPSocket(const char* host = "127.0.0.1", std::uint16_t port = 0);

    std::uint16_t port() const { return port_; }
    void sendTo(std::uint16_t port, const std::string& bytes);
    std::optional<Datagram> receive(std::chrono::milliseconds within);

    // A port that was free for both UDP and TCP on every address a moment ago. Listeners bind both
    // protocols on one number, so it is drawn below the kernel's ephemeral range, where the
    // outgoing connections of tests running beside this one cannot take it in between.
    static std::uint16_t freePort();

private:
    UniqueFd fd_;
    std::uint16_t port_ = 0;
};

} // namespace palomir::test
