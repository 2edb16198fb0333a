#include "DiscoveryFakes.h"

#include "TestSupport/NetTestSupport.h"

#include <sys/socket.h>

#include <algorithm>
#include <stdexcept>

namespace palomir::test {

namespace {

constexpr int kFarmAttempts = 10;

} // namespace

RefusingPort::RefusingPort() : fd_(boundSocket(SOCK_STREAM, 0, "0.0.0.0"))
{
    if (!fd_)
        throw std::runtime_error("could not reserve a port");
    port_ = localPort(fd_.get());
}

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

std::vector<std::string> addressRange(const std::string& prefix, int first, int last)
{
    std::vector<std::string> addresses;
    for (int n = first; n <= last; ++n)
        addresses.push_back(prefix + "." + std::to_string(n));
    return addresses;
}

void ConcurrencyGauge::enter()
{
    std::lock_guard guard(lock_);
    highest_ = std::max(highest_, ++current_);
}

void ConcurrencyGauge::leave()
{
    std::lock_guard guard(lock_);
    --current_;
}

int ConcurrencyGauge::highest() const
{
    std::lock_guard guard(lock_);
    return highest_;
}

std::string hostOf(const LoopbackHTTPServer::Request& request)
{
    for (const auto& line : request.headerLines)
        if (line.rfind("Host: ", 0) == 0) {
            std::string value = line.substr(6);
            return value.substr(0, value.find(':'));
        }
    return {};
}

bool hasHeader(const LoopbackHTTPServer::Request& request, const std::string& line)
{
    return std::find(request.headerLines.begin(), request.headerLines.end(), line) != request.headerLines.end();
}

std::string jpegBody()
{
    return std::string("\xFF\xD8\xFF\xE0", 4) + "picture";
}

std::string reply(const std::string& status, const std::string& body)
{
    return LoopbackHTTPServer::reply(status, body);
}

} // namespace palomir::test
