#pragma once

#include "UI/Settings/SettingsCard.h"

#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;

namespace palomir {

class AppState;
class PalomirButton;
class PortField;
class SettingsStatusRow;
class Switch;

// The Settings page's "Control panel" card: the AW, VISCA and Pelco panel listeners switched
// together, the AW port, a search for free addresses a panel could be given, following the camera
// an AW panel selected, and what each listener last heard. Addresses and commands come from the
// network and are shown as plain text. Main thread only.
class PanelCard : public SettingsCard {
    Q_OBJECT
public:
    static constexpr int kExplanationTop = 4;
    static constexpr int kSwitchTop = 14;
    static constexpr int kPortTop = 12;
    static constexpr int kSearchTop = 10;
    static constexpr int kRowSpacing = 10;
    static constexpr int kPickerWidth = 160;
    static constexpr int kNoteTop = 4;
    static constexpr int kPointAtTop = 8;
    static constexpr int kFollowExplanationTop = 2;
    static constexpr int kFollowTop = 8;
    static constexpr int kFollowFieldWidth = 150;
    static constexpr int kViscaStatusTop = 6;

    // `state` must outlive the card; `localAddress` is this computer's IPv4 address, if any.
    PanelCard(AppState& state, const std::optional<std::string>& localAddress, QWidget* parent = nullptr);

    Switch& toggle() const { return *toggle_; }
    PortField& portField() const { return *port_; }
    PalomirButton& applyButton() const { return *apply_; }
    PalomirButton& searchButton() const { return *search_; }
    QComboBox& freeAddressPicker() const { return *picker_; }
    QLabel& freeAddressNote() const { return *note_; }
    // Absent without a local address.
    QLabel* pointAt() const { return pointAt_; }
    QLineEdit& followField() const { return *follow_; }
    PalomirButton& followButton() const { return *followApply_; }
    QLabel& selectedSlot() const { return *slot_; }
    SettingsStatusRow& panelStatus() const { return *panelStatus_; }
    SettingsStatusRow& viscaStatus() const { return *viscaStatus_; }

private:
    void addListenerRows();
    void addFollowRows();
    void refresh();
    void refreshFreeAddresses(const std::vector<std::string>& addresses, const std::string& follow);

    AppState& state_;
    std::optional<std::string> localAddress_;
    Switch* toggle_;
    PortField* port_;
    PalomirButton* apply_;
    PalomirButton* search_;
    QComboBox* picker_;
    QLabel* note_;
    QLabel* pointAt_ = nullptr;
    QLineEdit* follow_;
    PalomirButton* followApply_;
    QLabel* slot_;
    SettingsStatusRow* panelStatus_;
    SettingsStatusRow* viscaStatus_;
    std::vector<std::string> listedAddresses_;
};

} // namespace palomir
