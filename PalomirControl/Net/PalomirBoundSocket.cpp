/*
 * Creates an IPv4 socket, applies the requested options, then binds it and, for a positive
 * backlog, listens. A local owner holds the descriptor until the last step succeeds, so each throw
 * leaves no socket open. Passing port 0 lets the kernel pick a port, which localPort then reads
 * back.
 */
#include "Net/PalomirBoundSocket.h"

#include "Net/PalomirSocketAPI.h"
#include "Net/PalomirSocketError.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

namespace palomir {

namespace {

void enable(int fd, int option)
{
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, option, &on, sizeof on);
}

} // namespace

SharedFd PalomirBoundSocket::open(std::uint16_t port, const Options& options)
{
    const int protocol = options.type == SOCK_STREAM ? IPPROTO_TCP : IPPROTO_UDP;
    UniqueFd fd(::socket(AF_INET, options.type | SOCK_CLOEXEC, protocol));
    if (!fd)
        throw PalomirSocketError::couldNotCreate(PalomirSocketAPI::describeError(errno));
    // Options are set before bind because the kernel consults the reuse flags when it decides
    // whether the port may be taken.
    if (options.reuseAddress)
        enable(fd.get(), SO_REUSEADDR);
    if (options.reusePort)
        enable(fd.get(), SO_REUSEPORT);
    if (options.broadcast)
        enable(fd.get(), SO_BROADCAST);

    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = options.loopbackOnly ? PalomirSocketAPI::parseIPv4("127.0.0.1")->s_addr
                                                   : htonl(INADDR_ANY);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        || (options.listenBacklog > 0 && ::listen(fd.get(), options.listenBacklog) != 0)) {
        // Saved first, since closing the descriptor may overwrite errno. With a backlog of 0 only
        // bind can bring control here.
        const int error = errno;
        fd.reset();
        throw PalomirSocketError::couldNotBind(port, PalomirSocketAPI::describeError(error));
    }
    return SharedFd(fd.release());
}

std::uint16_t PalomirBoundSocket::localPort(int fd)
{
    sockaddr_in address {};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

} // namespace palomir
