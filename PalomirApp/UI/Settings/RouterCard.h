#pragma once

#include "UI/Settings/SettingsCard.h"

#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace palomir {

class AppState;
class PalomirButton;
class SymbolView;

// The Settings page's "Router" card: the Videohub's address (stored on every edit; Return or the
// button connects), the connection's status, and while connected the outputs that feed the
// recording channels, ticked by hand or detected from their labels. Labels and names come from the
// router and are shown as plain text. Main thread only.
class RouterCard : public SettingsCard {
    Q_OBJECT
public:
    static constexpr int kExplanationTop = 4;
    static constexpr int kAddressTop = 12;
    static constexpr int kAddressSpacing = 8;
    static constexpr int kStatusTop = 9;
    static constexpr int kStatusSpacing = 7;
    static constexpr int kDotSize = 6;
    static constexpr int kListTop = 8;
    static constexpr int kListHeight = 150;
    static constexpr int kRowPadding = 1;
    static constexpr int kWarningTop = 6;
    static constexpr int kDestinationsExplanationTop = 2;

    // `state` must outlive the card.
    explicit RouterCard(AppState& state, QWidget* parent = nullptr);

    QLineEdit& addressField() const { return *address_; }
    PalomirButton& connectButton() const { return *connect_; }
    QLabel& summary() const { return *summary_; }
    SymbolView& dot() const { return *dot_; }
    QWidget& destinations() const { return *destinations_; }
    QLabel& destinationsExplanation() const { return *destinationsExplanation_; }
    QLabel& warning() const { return *warning_; }
    // One per router output, in output order.
    const std::vector<QCheckBox*>& outputBoxes() const { return boxes_; }

private:
    QWidget* makeDestinations();
    void refresh();
    void rebuildOutputs(const std::vector<std::string>& labels);
    void tick(int output, bool on);

    AppState& state_;
    QLineEdit* address_;
    PalomirButton* connect_;
    SymbolView* dot_;
    QLabel* summary_;
    QWidget* destinations_;
    QLabel* destinationsExplanation_;
    QVBoxLayout* outputList_;
    QLabel* warning_;
    std::vector<QCheckBox*> boxes_;
    std::vector<std::string> listedLabels_;
};

} // namespace palomir
