#pragma once

#include <cstdint>

namespace palomir {

class AppState;

// The hardware switcher panels this computer answers as a switcher: their requests become
// switcher operations, and the switcher's state goes back to them.
class AtemPanelGlue {
public:
    static constexpr const char* kEnabledKey = "atemPanelEnabled";
    static constexpr const char* kPortKey = "atemPanelPort";

    // The glue ends with the state that owns it.
    explicit AtemPanelGlue(AppState& state) : state_(state) {}

    // Sends the switcher's state to the panels; `force` sends it even when nothing changed.
    void publishAtemState(bool force = false) { (void)force; }

    // The switch and UDP port of the emulation, each written to the settings as it is set; they
    // take effect when the ATEM panel settings are applied.
    void setAtemPanelEnabled(bool on);
    void setAtemPanelPort(std::uint16_t port);

private:
    AppState& state_;
};

} // namespace palomir
