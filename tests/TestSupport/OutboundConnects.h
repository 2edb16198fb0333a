#pragma once

#include <string>
#include <vector>

namespace palomir::test {

// Every connect() this process makes to an IPv4 or IPv6 address while one of these is alive, as
// "address port", whichever library makes it (curl, FFmpeg, Qt, our own sockets): the C library's
// call is interposed for the whole test program and passed on unchanged. One at a time.
class OutboundConnects {
public:
    OutboundConnects();
    ~OutboundConnects();
    OutboundConnects(const OutboundConnects&) = delete;
    OutboundConnects& operator=(const OutboundConnects&) = delete;

    std::vector<std::string> destinations() const;
};

} // namespace palomir::test
