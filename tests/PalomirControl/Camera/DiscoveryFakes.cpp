#include "DiscoveryFakes.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <stdexcept>

namespace palomir::test {

namespace {

constexpr int kFarmAttempts = 10;
constexpr int kPortAttempts = 5;

sockaddr_in addressOf(const char* host, std::uint16_t port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    ::inet_pton(AF_INET, host, &address.sin_addr);
    return address;
}

std::uint16_t freeUDPPort()
{
    UniqueFd probe(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    auto address = addressOf("127.0.0.1", 0);
    socklen_t length = sizeof address;
    if (!probe || ::bind(probe.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::getsockname(probe.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

} // namespace

MDNSLoopback::MDNSLoopback()
    : group_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)), sender_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0))
{
    int on = 1;
    ::setsockopt(group_.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    for (int attempt = 0; attempt < kPortAttempts && port_ == 0; ++attempt) {
        const auto port = freeUDPPort();
        auto address = addressOf("127.0.0.1", port);
        if (port != 0 && ::bind(group_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            port_ = port;
    }
    if (port_ == 0)
        throw std::runtime_error("no loopback port for the mDNS stand-in");
}

void MDNSLoopback::deliver(const std::vector<std::uint8_t>& datagram) const
{
    auto to = addressOf("127.0.0.2", port_);
    ::sendto(sender_.get(), datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

RefusingPort::RefusingPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t length = sizeof address;
    if (!fd_ || ::bind(fd_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("could not reserve a port");
    port_ = ntohs(address.sin_port);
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
