#pragma once

#include "TestSupport/LoopbackHTTPServer.h"

#include <memory>
#include <string>
#include <vector>

namespace palomir::test {

// Fake cameras on several loopback addresses, all on one port, as a sweep would meet them.
class CameraFarm {
public:
    CameraFarm(const std::vector<std::string>& addresses, const LoopbackHTTPServer::Handler& handler);
    // On prefix.first … prefix.last.
    CameraFarm(const std::string& prefix, int first, int last, const LoopbackHTTPServer::Handler& handler);
    int port() const { return port_; }

private:
    std::vector<std::unique_ptr<LoopbackHTTPServer>> servers_;
    int port_ = 0;
};

} // namespace palomir::test
