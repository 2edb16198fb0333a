#pragma once

#include "Camera/CameraProbePorts.h"
#include "Net/PalomirNetworkInterface.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace palomir {

// This computer's own IPv4 addresses and a proposal of free addresses on its network. Interfaces
// are read afresh on every call. None throws: a failure is none or an empty list.
class NetworkAddressTools {
public:
    // Free-address candidates: these host numbers of the first interface's /24.
    static constexpr int kFirstCandidate = 200;
    static constexpr int kLastCandidate = 249;
    static constexpr double kWebTestTimeout = 0.25;

    // The address of the first active interface.
    static std::optional<std::string> localIPv4Address();
    // The netmask of the interface carrying this address.
    static std::optional<std::string> subnetMask(std::string_view forIPv4);
    // The address of every active interface, in the platform's order.
    static std::vector<std::string> allIPv4Addresses();

    // The gateway of the kernel's default IPv4 route (lowest metric first), from the route table.
    static std::optional<std::string> defaultGateway(const std::filesystem::path& routeTable = "/proc/net/route");
    // The same over the table's text, as /proc/net/route lays it out.
    static std::optional<std::string> defaultGatewayIn(std::string_view routeTable);

    // Up to `limit` addresses from .200 to .249 of the first interface's /24, ascending, where
    // nothing accepts a TCP connection on the web port nor any reachability port. Candidates are
    // tried one after another; blocks for up to about 0.85 s for each quiet one.
    static std::vector<std::string> unusedAddresses(int limit);
    static std::vector<std::string> unusedAddresses(int limit, const std::vector<PalomirNetworkInterface>& interfaces,
                                                    const CameraProbePorts& ports);
};

} // namespace palomir
