#pragma once

#include "UI/Settings/SettingsCard.h"

#include <cstdint>

class QLabel;

namespace palomir {

class AppState;
class PalomirButton;
class SettingsStatusRow;
class Switch;

// The Settings page's "Stream Deck" card: control from the Stream Deck plug-in switched on or off,
// the six-digit pairing code a plug-in must present (read under the bridge's lock, as its server
// thread also touches it), a new code on request, and the state of the loopback link. Main thread
// only.
class StreamDeckCard : public SettingsCard {
    Q_OBJECT
public:
    static constexpr int kDescriptionTop = 4;
    static constexpr int kSwitchTop = 14;
    static constexpr int kPairingTop = 12;
    static constexpr int kPairingSpacing = 8;
    static constexpr int kInstructionTop = 8;

    // `state` must outlive the card; `port` is the one the bridge listens on.
    StreamDeckCard(AppState& state, std::uint16_t port, QWidget* parent = nullptr);

    Switch& toggle() const { return *toggle_; }
    QWidget& pairing() const { return *pairing_; }
    QLabel& code() const { return *code_; }
    PalomirButton& newCodeButton() const { return *newCode_; }
    QLabel& instruction() const { return *instruction_; }
    SettingsStatusRow& status() const { return *status_; }

private:
    void refresh();
    void renewCode();

    AppState& state_;
    Switch* toggle_;
    QWidget* pairing_;
    QLabel* code_;
    PalomirButton* newCode_;
    QLabel* instruction_;
    SettingsStatusRow* status_;
};

} // namespace palomir
