/*
 * Binds a TCP socket on the wildcard address, never calls listen() here, and reads the port back
 * from it.
 */
#include "TestSupport/RefusingPort.h"

#include "TestSupport/NetTestSupport.h"

#include <sys/socket.h>

#include <stdexcept>

namespace palomir::test {

RefusingPort::RefusingPort() : fd_(boundSocket(SOCK_STREAM, 0, "0.0.0.0"))
{
    if (!fd_)
        throw std::runtime_error("could not reserve a port");
    port_ = localPort(fd_.get());
}

} // namespace palomir::test
