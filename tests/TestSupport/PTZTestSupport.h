#pragma once

#include "Camera/PTZError.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

namespace palomir::test {

// A loopback port with nothing listening: connections to it are refused at once.
inline int closedPort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// The kind of PTZError the operation threw; a test failure when it threw nothing.
inline PTZError::Kind failureKind(const std::function<void()>& operation)
{
    try {
        operation();
    } catch (const PTZError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "the operation did not fail";
    return PTZError::Kind::invalidHost;
}

// Sets PALOMIR_TRACE (empty) or clears it for one test; cleared again afterwards.
struct TraceSwitch {
    explicit TraceSwitch(bool on)
    {
        if (on)
            ::setenv("PALOMIR_TRACE", "", 1);
        else
            ::unsetenv("PALOMIR_TRACE");
    }
    ~TraceSwitch() { ::unsetenv("PALOMIR_TRACE"); }
};

} // namespace palomir::test
