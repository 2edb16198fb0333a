#pragma once

#include "UI/Settings/SettingsCard.h"

namespace palomir {

class AppState;
class ShortcutField;

// The Settings page's "Switcher shortcuts" card: the keys that, with Ctrl, take Cut and Auto.
// Main thread only.
class SwitcherShortcutsCard : public SettingsCard {
    Q_OBJECT
public:
    static constexpr int kHelpTop = 4;
    static constexpr int kFieldsTop = 16;

    // `state` must outlive the card.
    explicit SwitcherShortcutsCard(AppState& state, QWidget* parent = nullptr);

    ShortcutField& cut() const { return *cut_; }
    ShortcutField& autoTransition() const { return *auto_; }

private:
    void refresh();

    AppState& state_;
    ShortcutField* cut_;
    ShortcutField* auto_;
};

} // namespace palomir
