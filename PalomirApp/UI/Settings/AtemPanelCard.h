#pragma once

#include "UI/Settings/SettingsCard.h"

#include <optional>
#include <string>

class QLabel;

namespace palomir {

class AppState;
class PalomirButton;
class PortField;
class SettingsStatusRow;
class Switch;

// The Settings page's "ATEM panel" card: answering an ATEM broadcast panel as its switcher, on a
// UDP port of the operator's choice, with the address to type into the panel and what the
// emulation last heard. The switch and Return or "Apply" restart the emulation; the port alone
// applies nothing. Main thread only.
class AtemPanelCard : public SettingsCard {
    Q_OBJECT
public:
    static constexpr int kDescriptionTop = 4;
    static constexpr int kSwitchTop = 14;
    static constexpr int kPortTop = 12;
    static constexpr int kTextTop = 8;

    // `state` must outlive the card; `localAddress` is this computer's IPv4 address, if any.
    AtemPanelCard(AppState& state, const std::optional<std::string>& localAddress, QWidget* parent = nullptr);

    Switch& toggle() const { return *toggle_; }
    PortField& portField() const { return *port_; }
    PalomirButton& applyButton() const { return *apply_; }
    // Absent without a local address.
    QLabel* instruction() const { return instruction_; }
    SettingsStatusRow& status() const { return *status_; }

private:
    void refresh();

    AppState& state_;
    Switch* toggle_;
    PortField* port_;
    PalomirButton* apply_;
    QLabel* instruction_ = nullptr;
    SettingsStatusRow* status_;
};

} // namespace palomir
