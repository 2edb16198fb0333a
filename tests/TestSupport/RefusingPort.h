#pragma once

#include "Support/UniqueFd.h"

namespace palomir::test {

// A TCP port on which nothing listens at any loopback address: connections to it are refused at
// once. The port stays reserved (bound, never listening) for the holder's life.
class RefusingPort {
public:
    RefusingPort();
    int port() const { return port_; }

private:
    UniqueFd fd_;
    int port_ = 0;
};

} // namespace palomir::test
