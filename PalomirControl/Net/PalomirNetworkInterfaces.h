#pragma once

#include "Net/PalomirNetworkInterface.h"

#include <string>
#include <string_view>
#include <vector>

struct ifaddrs;

namespace palomir {

// The machine's active IPv4 interfaces. Never throws; a platform failure gives an empty list.
class PalomirNetworkInterfaces {
public:
    // Interfaces that are up, not loopback and carry an IPv4 address, in the platform's order.
    static std::vector<PalomirNetworkInterface> all();

    // The first entry of all() whose address equals the text exactly.
    static std::optional<PalomirNetworkInterface> interface(std::string_view carrying);

    // The distinct subnet prefixes of all(), in order of first appearance.
    static std::vector<std::string> subnetPrefixes();
    static std::vector<std::string> subnetPrefixes(const std::vector<PalomirNetworkInterface>& interfaces);

    // all() over a given getifaddrs list: the seam through which tests feed their own entries.
    static std::vector<PalomirNetworkInterface> fromList(const ifaddrs* list);
};

} // namespace palomir
