/*
 * Supplies two ready-made sets of network queries: one that asks the system, and one where nothing
 * is found. Callers go through the function members, so the same calling code works with either.
 */
#include "Core/PanelNetwork.h"

#include "Camera/NetworkAddressTools.h"
#include "Net/PalomirNetworkInterfaces.h"

namespace palomir {

PanelNetwork PanelNetwork::system()
{
    // The members hold functions, not results: building the struct queries nothing, and each call
    // asks anew.
    return {
        .localIPv4Address = &NetworkAddressTools::localIPv4Address,
        .defaultGateway = [] { return NetworkAddressTools::defaultGateway(); },
        .interfaceCarrying = [](const std::string& address) { return PalomirNetworkInterfaces::interface(address); },
        .interfaces = &PalomirNetworkInterfaces::all,
        .probePorts = {},
    };
}

PanelNetwork PanelNetwork::none()
{
    return {
        .localIPv4Address = [] { return std::optional<std::string>(); },
        .defaultGateway = [] { return std::optional<std::string>(); },
        .interfaceCarrying = [](const std::string&) { return std::optional<PalomirNetworkInterface>(); },
        .interfaces = [] { return std::vector<PalomirNetworkInterface> {}; },
        .probePorts = {},
    };
}

} // namespace palomir
