#pragma once

#include "Scheduling/ScheduledWork.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace palomir {

class AppState;

// Panels are set up with this computer's IPv4 address; when it changes they lose contact without
// an error on this side. The watch looks at the address every 15 s and publishes a change as the
// settings facet's notice, so the main window can say which address to enter. It restarts nothing.
class NetworkAddressWatch {
public:
    // The dotted address of the first up, non-loopback IPv4 interface, or none.
    using AddressSource = std::function<std::optional<std::string>()>;

    static constexpr std::chrono::seconds kPollInterval {15};

    // The watch ends with the state that owns it.
    explicit NetworkAddressWatch(AppState& state) : state_(state) {}

    // Takes the current address and (re)starts the poll; the first look is one interval later.
    void startNetworkAddressWatch();

    const std::optional<std::string>& lastKnownIPv4Address() const { return lastKnownIPv4Address_; }

private:
    void look();

    AppState& state_;
    std::optional<std::string> lastKnownIPv4Address_;
    ScheduledWork networkAddressWatchTask_;
};

} // namespace palomir
