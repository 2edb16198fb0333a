#pragma once

#include "Camera/CameraProbePorts.h"
#include "Net/PalomirNetworkInterface.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace palomir {

// What the panel glue reads of this computer's network: the address and gateway the network-setup
// responder reports, the interface whose hardware address the AW panel announcement carries, and
// the interfaces and ports the free-address scan tries. The application reads the system; a test
// gives its own interface on loopback. Every function may be called from any thread.
struct PanelNetwork {
    std::function<std::optional<std::string>()> localIPv4Address;
    std::function<std::optional<std::string>()> defaultGateway;
    // The up, non-loopback interface whose address is exactly the text.
    std::function<std::optional<PalomirNetworkInterface>(const std::string& address)> interfaceCarrying;
    // The interfaces the free-address scan takes its subnet from.
    std::function<std::vector<PalomirNetworkInterface>()> interfaces;
    CameraProbePorts probePorts;

    static PanelNetwork system();
    // No address, no gateway, no interface.
    static PanelNetwork none();
};

} // namespace palomir
