#pragma once

#include "Models/CaptureHardware.h"

#include <optional>
#include <string>
#include <vector>

namespace palomir {

class CameraCaptureHub;
class DeckLinkWatch;

// The advice lines of the Recording page's input panel: what is still being looked for, capture
// cards fitted without a usable driver, the DeckLink driver's state, why no camera is listed, and
// one closing line. Pure over the facts it is given.
class InputAdvice {
public:
    struct Facts {
        bool deckLinkScanned = false; // the DeckLink watch finished its first scan
        bool camerasScanned = false;  // the USB capture hub finished its first scan
        std::vector<CaptureHardware::Card> cards;
        bool driverPresent = false;
        std::string driverVersion;
        bool hasDeckLinkDevices = false;
        std::optional<std::string> camerasEmptyReason;
        bool hasNDISources = false;
    };

    static constexpr const char* kScanning =
        "Looking for inputs… Palomir keeps watching, so anything that appears will show up here on its own.";
    static constexpr const char* kNoNDISources =
        "NDI: nothing found on this network yet. NDI sources appear on their own once they start sending.";
    static constexpr const char* kNothingFound =
        "No capture devices found. Palomir keeps watching, so anything plugged in from now on appears here "
        "without a restart.";

    InputAdvice() = delete;

    // What the watch, the hub and the NDI source list show now.
    static Facts facts(const DeckLinkWatch& watch, const CameraCaptureHub& hub, const std::vector<std::string>& ndiNames);
    static std::vector<std::string> lines(const Facts& facts);
};

} // namespace palomir
