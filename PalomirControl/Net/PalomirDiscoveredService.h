#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace palomir {

// A service found by mDNS. Services handed to a browser's caller always carry host and port.
struct PalomirDiscoveredService {
    // The instance name as advertised, taken whole (it may contain dots).
    std::string name;
    // The service type without the domain, spelled as it was asked for, e.g. "_onvif._tcp".
    std::string type;
    // Dotted decimal IPv4 address.
    std::optional<std::string> host;
    // From the service's SRV record.
    std::optional<std::uint16_t> port;

    bool isResolved() const { return host.has_value(); }

    bool operator==(const PalomirDiscoveredService&) const = default;
};

} // namespace palomir

template <>
struct std::hash<palomir::PalomirDiscoveredService> {
    std::size_t operator()(const palomir::PalomirDiscoveredService& service) const noexcept
    {
        std::size_t seed = std::hash<std::string>()(service.name);
        auto mix = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
        mix(std::hash<std::string>()(service.type));
        mix(std::hash<std::optional<std::string>>()(service.host));
        mix(std::hash<std::optional<std::uint16_t>>()(service.port));
        return seed;
    }
};
