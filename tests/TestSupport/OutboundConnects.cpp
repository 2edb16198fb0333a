#include "TestSupport/OutboundConnects.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <mutex>
#include <stdexcept>

namespace palomir::test {

namespace {

std::atomic<bool> recording {false};
std::mutex lock;
std::vector<std::string> seen;

std::string describe(const sockaddr* address)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        return std::string(text) + " " + std::to_string(ntohs(v4->sin_port));
    }
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    return std::string(text) + " " + std::to_string(ntohs(v6->sin6_port));
}

} // namespace

OutboundConnects::OutboundConnects()
{
    if (recording.exchange(true))
        throw std::logic_error("one OutboundConnects at a time");
    std::lock_guard guard(lock);
    seen.clear();
}

OutboundConnects::~OutboundConnects()
{
    recording = false;
}

std::vector<std::string> OutboundConnects::destinations() const
{
    std::lock_guard guard(lock);
    return seen;
}

} // namespace palomir::test

// The program's own definition comes before the C library's for every caller, shared libraries
// included; the real call is the next one in the lookup order.
extern "C" int connect(int socket, const sockaddr* address, socklen_t length)
{
    using Connect = int (*)(int, const sockaddr*, socklen_t);
    static const auto real = reinterpret_cast<Connect>(::dlsym(RTLD_NEXT, "connect"));
    const bool inet = address
        && ((address->sa_family == AF_INET && length >= sizeof(sockaddr_in))
            || (address->sa_family == AF_INET6 && length >= sizeof(sockaddr_in6)));
    if (palomir::test::recording && inet) {
        std::lock_guard guard(palomir::test::lock);
        palomir::test::seen.push_back(palomir::test::describe(address));
    }
    return real(socket, address, length);
}
