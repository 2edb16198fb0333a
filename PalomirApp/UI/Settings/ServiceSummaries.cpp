/*
 * Turns each service's status into one sentence by testing its states in a fixed order: error, not
 * listening, then what has arrived so far. The order matters, because each later sentence assumes
 * the earlier cases are ruled out. Optional details are added only when the status holds them, and
 * the closing full stop comes last so that any combination ends properly.
 */
#include "UI/Settings/ServiceSummaries.h"

namespace palomir {

namespace {

std::string commands(std::uint64_t count)
{
    // Always the plural form, one command included.
    return std::to_string(count) + " commands";
}

} // namespace

std::string ServiceSummaries::panel(const PanelListener::Status& status)
{
    if (status.error)
        return *status.error;
    if (!status.listening)
        return "Not listening.";
    if (status.commandsReceived < 1)
        return "Listening on port " + std::to_string(status.port) + ". No panel has sent anything yet.";
    // With three commands and neither optional detail, this gives "3 commands."
    std::string line = commands(status.commandsReceived);
    if (status.panelAddress)
        line += " from " + *status.panelAddress;
    if (status.lastCommand)
        line += ", last was " + *status.lastCommand;
    return line + ".";
}

// The VISCA status alone chooses the sentence; from the Pelco one just the port is read.
std::string ServiceSummaries::visca(const ViscaPanelListener::Status& visca, const PelcoPanelListener::Status& pelco)
{
    if (visca.error)
        return *visca.error;
    if (!visca.listening)
        return "VISCA listener off.";
    if (visca.commandsReceived < 1)
        return "Listening for VISCA panels on UDP " + std::to_string(visca.port) + " and Pelco panels on "
            + std::to_string(pelco.port) + ".";
    std::string line = "VISCA panel";
    if (visca.panelAddress)
        line += " from " + *visca.panelAddress;
    line += ": " + commands(visca.commandsReceived);
    // Five commands with camera 2 selected and no address give "VISCA panel: 5 commands, CAM 2."
    if (visca.selectedCamera)
        line += ", CAM " + std::to_string(*visca.selectedCamera);
    return line + ".";
}

std::string ServiceSummaries::atemPanel(const ATEMSwitcherEmulator::Status& status)
{
    if (status.error)
        return *status.error;
    if (!status.listening)
        return "Not answering.";
    // Connections decide here, not commands: a panel that has sent nothing reads "1 panel
    // connected. 0 commands.", and with no panel connected the waiting sentence shows whatever the
    // count.
    if (status.connectedPanels == 0)
        return "Answering on UDP " + std::to_string(status.port) + ". No panel has connected yet.";
    std::string line = status.connectedPanels == 1 ? std::string("1 panel")
                                                   : std::to_string(status.connectedPanels) + " panels";
    line += " connected";
    if (status.panelAddress)
        line += " (" + *status.panelAddress + ")";
    line += ". " + commands(status.commandsReceived);
    if (status.lastCommand)
        line += ", last: " + *status.lastCommand;
    return line + ".";
}

std::string ServiceSummaries::streamDeck(const StreamDeckBridge::Status& status)
{
    if (status.error)
        return *status.error;
    if (!status.listening)
        return "Stream Deck control is off.";
    // No paired controller has no sentence of its own; it reads "0 paired controllers".
    const std::string paired = status.pairedClients == 1 ? std::string("1 paired controller")
                                                         : std::to_string(status.pairedClients) + " paired controllers";
    return "Listening locally on port " + std::to_string(status.port) + ". " + paired + ".";
}

} // namespace palomir
