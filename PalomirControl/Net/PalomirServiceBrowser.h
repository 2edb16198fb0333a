#pragma once

#include "Net/DiscoveredServiceTable.h"
#include "Net/PalomirDiscoveredService.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace palomir {

// Finds services by multicast DNS service discovery on a plain UDP socket of its own: joins the
// mDNS group, asks for the wanted service types every 4 s, and assembles each service from the
// PTR, SRV and A records of every packet it hears. It only collects: it never answers, never
// announces and never forgets a service while it runs.
class PalomirServiceBrowser {
public:
    using OnFound = std::function<void(const PalomirDiscoveredService& service)>;

    // Where queries go and which port is bound. The application always uses the default; tests
    // put the browser on loopback so that nothing reaches the host's real mDNS group.
    struct Endpoint {
        std::string group = "224.0.0.251";
        std::uint16_t port = 5353;
    };

    static constexpr std::chrono::milliseconds kQueryInterval {4000};
    static constexpr std::chrono::milliseconds kStopWait {2000};
    // Any host can announce services, so one run keeps at most this many.
    static constexpr std::size_t kMaxServices = DiscoveredServiceTable::kMaxServices;

    PalomirServiceBrowser();
    explicit PalomirServiceBrowser(Endpoint endpoint);
    ~PalomirServiceBrowser(); // stops
    PalomirServiceBrowser(const PalomirServiceBrowser&) = delete;
    PalomirServiceBrowser& operator=(const PalomirServiceBrowser&) = delete;

    // Browses `types` (e.g. "_onvif._tcp", without the domain), stopping any browsing under way
    // first. Never throws: a socket that cannot be opened is logged ("mdns-browser-bind-failed")
    // and leaves the browser stopped. `onFound` runs on the receive thread with no lock held, once
    // each time a service's address first becomes known or changes.
    void start(std::vector<std::string> types, OnFound onFound);

    // Ends browsing; returns once the socket's thread has stopped and the query thread has ended
    // (waiting at most kStopWait for it). Nothing when not running.
    void stop();

    bool isRunning() const;

private:
    struct Core;

    void stopLocked();

    // Keeps start and stop from interleaving when called from different threads.
    std::mutex control_;
    std::shared_ptr<Core> core_;
};

} // namespace palomir
