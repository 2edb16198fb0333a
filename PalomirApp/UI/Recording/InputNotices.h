#pragma once

#include <optional>
#include <string>
#include <vector>

namespace palomir {

class AppState;

// What the inputs panel tells the operator about the inputs themselves: the errors of the USB
// cameras that feed channels, and whether (and how) to point at the capture-card driver.
class InputNotices {
public:
    static constexpr const char* kFittedCardText = "A Blackmagic card is fitted but Desktop Video is not installed.";
    static constexpr const char* kGeneralText = "DeckLink and UltraStudio capture needs Blackmagic Desktop Video.";

    // The error texts of the assigned USB cameras whose channel has no tile on the page (the tile
    // says its own fault: the panel repeating it showed an audio warning twice), each once, in
    // ascending text order.
    static std::vector<std::string> cameraWarnings(AppState& state);
    // The Desktop Video notice's text, or none when the driver is present or something else can
    // be recorded from.
    static std::optional<std::string> desktopVideoText(AppState& state);
};

} // namespace palomir
