#pragma once

#include "Net/PalomirSocketAddress.h"

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace palomir {

// The POSIX glue every endpoint shares. Nothing here throws or logs: failures are empty lists,
// absent values, 0 or false.
class PalomirSocketAPI {
public:
    struct HostPort {
        std::string host;
        std::uint16_t port = 0;
        bool operator==(const HostPort&) const = default;
    };

    // Stands in for getaddrinfo, with resolve's arguments. Tests install one so that no test ever
    // sends a DNS query.
    using Resolver = std::function<std::vector<PalomirSocketAddress>(
        const std::string& host, std::uint16_t port, std::int32_t type, std::int32_t proto,
        bool numericHostOnly)>;

    // The platform's text for an errno value, else "errno " and the number.
    static std::string describeError(int code);

    // Every address the resolver gives for host and port, in its order; empty on any failure.
    // With numericHostOnly a host name is rejected rather than looked up.
    static std::vector<PalomirSocketAddress> resolve(const std::string& host, std::uint16_t port,
                                                     std::int32_t type, std::int32_t proto,
                                                     bool numericHostOnly);

    // Replaces the system resolver process-wide; an empty function restores it.
    static void setResolver(Resolver resolver);

    // Numeric host (IPv6 zone removed) and port of raw sockaddr bytes; absent when the platform
    // cannot render them.
    static std::optional<HostPort> describe(std::span<const std::uint8_t> address);

    // Dotted IPv4 text in network byte order.
    static std::optional<in_addr> parseIPv4(std::string_view text);

    // IPv4 addresses of every interface that is up and not loopback, in the platform's order.
    static std::vector<in_addr> localIPv4Addresses();

    // Adds the membership on every local IPv4 interface (the default interface when there is
    // none); the number of interfaces that accepted it.
    static int joinMulticastGroup(int fd, std::string_view group);

    // The bytes before the first NUL (all of them without one), decoded as UTF-8 with every
    // invalid sequence replaced by U+FFFD.
    static std::string stringFromNulTerminated(std::span<const char> bytes);

    // Sets the receive and then the send time-out; true only when both were set.
    static bool setTimeouts(int fd, double seconds);
};

} // namespace palomir
