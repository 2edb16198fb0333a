#pragma once

#include "Support/SharedFd.h"

#include <cstdint>

namespace palomir {

// The set-up both servers share: an IPv4 socket with its options, bound (and for a stream socket
// listening). Failures throw PalomirSocketError: couldNotCreate, or couldNotBind with the requested
// port, the socket closed first.
class PalomirBoundSocket {
public:
    struct Options {
        int type = 0;              // SOCK_STREAM or SOCK_DGRAM
        bool reuseAddress = false; // SO_REUSEADDR
        bool reusePort = false;    // SO_REUSEPORT
        bool broadcast = false;    // SO_BROADCAST
        bool loopbackOnly = false; // bind 127.0.0.1 instead of every address
        int listenBacklog = 0;     // > 0: listen with this backlog
    };

    static SharedFd open(std::uint16_t port, const Options& options);

    // The port the socket is bound to (0 when it cannot be read).
    static std::uint16_t localPort(int fd);
};

} // namespace palomir
