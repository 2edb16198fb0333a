#pragma once

#include "Core/Published.h"
#include "Panels/ATEM/ATEMSwitcherEmulator.h"
#include "Panels/AW/PanelListener.h"
#include "Panels/Controllers/ControllerMapping.h"
#include "Panels/Network/IPCardDiscoveryResponder.h"
#include "Panels/Pelco/PelcoPanelListener.h"
#include "Panels/StreamDeck/StreamDeckBridge.h"
#include "Panels/VISCA/ViscaPanelListener.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace palomir {

// The control surfaces: hardware panels, the ATEM panel emulation, the Stream Deck link, game
// controllers and the keyboard. The keyboard driver reports its changes as this facet's.
class SurfacesFacet : public StateFacet {
    Q_OBJECT

public:
    using StateFacet::StateFacet;

    // The AW, VISCA and Pelco panel listeners.
    Published<bool> panelEnabled {*this, false};
    // TCP port of the AW panel listener.
    Published<std::uint16_t> panelPort {*this, 8080};
    Published<PanelListener::Status> panelStatus {*this, {}};
    Published<ViscaPanelListener::Status> viscaPanelStatus {*this, {}};
    Published<PelcoPanelListener::Status> pelcoPanelStatus {*this, {}};
    Published<IPCardDiscoveryResponder::Status> ipCardStatus {*this, {}};
    // The AW panel whose selected camera is followed, and the camera it selected last.
    Published<std::string> panelFollowAddress {*this, ""};
    Published<std::optional<int>> panelSelectedSlot {*this, std::nullopt};
    // Free IPv4 addresses found on the subnet.
    Published<std::vector<std::string>> freeAddresses {*this, {}};
    Published<bool> isScanningAddresses {*this, false};
    Published<bool> atemPanelEnabled {*this, false};
    // UDP port of the ATEM panel emulation.
    Published<std::uint16_t> atemPanelPort {*this, 9910};
    Published<ATEMSwitcherEmulator::Status> atemPanelStatus {*this, {}};
    Published<bool> streamDeckEnabled {*this, false};
    Published<StreamDeckBridge::Status> streamDeckStatus {*this,
                                                          {false, StreamDeckBridge::kDefaultPort, 0, std::nullopt}};
    Published<std::vector<std::string>> controllerNames {*this, {}};
    Published<std::optional<std::string>> lastControllerAction {*this, std::nullopt};
    Published<ControllerMapping> controllerMapping {*this, ControllerMapping::standard()};
    Published<double> keyboardPanTiltSpeed {*this, 0.5};
    Published<double> keyboardZoomSpeed {*this, 0.35};
    // The keyboard ramp's time, seconds.
    Published<double> keyboardRamp {*this, 0.35};
};

} // namespace palomir
