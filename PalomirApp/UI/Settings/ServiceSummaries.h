#pragma once

#include "Panels/ATEM/ATEMSwitcherEmulator.h"
#include "Panels/AW/PanelListener.h"
#include "Panels/Pelco/PelcoPanelListener.h"
#include "Panels/StreamDeck/StreamDeckBridge.h"
#include "Panels/VISCA/ViscaPanelListener.h"

#include <string>

namespace palomir {

// The one-line status of each listening service on the Settings page. A service's own error
// sentence wins over everything and is shown unchanged.
class ServiceSummaries {
public:
    ServiceSummaries() = delete;

    // The AW panel listener.
    static std::string panel(const PanelListener::Status& status);
    // The VISCA listener, naming the Pelco listener's port while no VISCA panel has spoken.
    static std::string visca(const ViscaPanelListener::Status& visca, const PelcoPanelListener::Status& pelco);
    static std::string atemPanel(const ATEMSwitcherEmulator::Status& status);
    static std::string streamDeck(const StreamDeckBridge::Status& status);
};

} // namespace palomir
