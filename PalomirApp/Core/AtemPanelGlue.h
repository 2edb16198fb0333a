#pragma once

namespace palomir {

class AppState;

// The hardware switcher panels this computer answers as a switcher: their requests become
// switcher operations, and the switcher's state goes back to them.
class AtemPanelGlue {
public:
    // The glue ends with the state that owns it.
    explicit AtemPanelGlue(AppState& state) : state_(state) {}

    // Sends the switcher's state to the panels; `force` sends it even when nothing changed.
    void publishAtemState(bool force = false) { (void)force; }

private:
    [[maybe_unused]] AppState& state_;
};

} // namespace palomir
