#pragma once

#include "Panels/ATEM/ATEMSwitcherEmulator.h"
#include "Panels/Network/IPCardDiscoveryResponder.h"
#include "Panels/Network/PanelAnnouncer.h"
#include "Panels/Pelco/PelcoPanelListener.h"
#include "Panels/StreamDeck/StreamDeckBridge.h"
#include "Panels/VISCA/ViscaPanelListener.h"
#include "Router/VideohubClient.h"

#include <cstdint>
#include <string>

namespace palomir {

// Every fixed port and destination the application listens on, answers to or connects to. The
// running application uses standard(); a test takes free loopback ports so no test binds a fixed
// port or broadcasts. The AW and ATEM panel ports are settings, not part of the plan.
struct PortPlan {
    std::uint16_t streamDeckPort = StreamDeckBridge::kDefaultPort;
    std::uint16_t viscaPanelPort = ViscaPanelListener::defaultPort;
    std::uint16_t pelcoPanelPort = PelcoPanelListener::defaultPort;
    // The network-setup responder listens here and replies to replyHost.
    std::uint16_t ipCardPort = IPCardDiscoveryResponder::port;
    std::string ipCardReplyHost = kBroadcast;
    // Where the AW panel announcement goes.
    std::string announcementHost = kBroadcast;
    std::uint16_t announcementPort = PanelAnnouncer::port;
    std::uint16_t videohubPort = VideohubClient::defaultPort;

    static constexpr const char* kBroadcast = "255.255.255.255";

    static PortPlan standard() { return {}; }
};

} // namespace palomir
