#include "Core/NetworkAddressWatch.h"

#include "Core/AppState.h"
#include "Support/Trace.h"

namespace palomir {

void NetworkAddressWatch::startNetworkAddressWatch()
{
    lastKnownIPv4Address_ = state_.environment().localIPv4Address();
    networkAddressWatchTask_ = state_.scheduler().every(kPollInterval, [this] { look(); });
}

// A lost address keeps the last one, so an address that comes back is compared with the one
// before the loss.
void NetworkAddressWatch::look()
{
    const std::optional<std::string> current = state_.environment().localIPv4Address();
    if (!current)
        return;
    if (lastKnownIPv4Address_ && *lastKnownIPv4Address_ != *current) {
        const std::string previous = *lastKnownIPv4Address_;
        lastKnownIPv4Address_ = current;
        state_.settings().networkAddressChange.set(SettingsFacet::NetworkAddressChange {previous, *current});
        Trace::line("[network] ", "this computer's address changed " + previous + " -> " + *current);
        return;
    }
    lastKnownIPv4Address_ = current;
}

} // namespace palomir
