#include "TestSupport/CameraFarm.h"

#include "TestSupport/DiscoveryFakes.h"

#include <stdexcept>

namespace palomir::test {

namespace {

constexpr int kFarmAttempts = 10;

} // namespace

CameraFarm::CameraFarm(const std::vector<std::string>& addresses, const LoopbackHTTPServer::Handler& handler)
{
    // The first server picks a free port; the others must get the same one at their addresses.
    for (int attempt = 0; attempt < kFarmAttempts && servers_.empty(); ++attempt) {
        try {
            for (const auto& address : addresses) {
                servers_.push_back(std::make_unique<LoopbackHTTPServer>(handler, address, port_));
                port_ = servers_.front()->port();
            }
        } catch (const std::runtime_error&) {
            servers_.clear();
            port_ = 0;
        }
    }
    if (servers_.empty())
        throw std::runtime_error("could not build the camera farm");
}

CameraFarm::CameraFarm(const std::string& prefix, int first, int last, const LoopbackHTTPServer::Handler& handler)
    : CameraFarm(addressRange(prefix, first, last), handler)
{
}

} // namespace palomir::test
