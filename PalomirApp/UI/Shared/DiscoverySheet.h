#pragma once

#include <QDialog>

#include <map>
#include <string>
#include <vector>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace palomir {

class AppState;
class DiscoveredCamera;
class DiscoveryCandidateRow;
class EmptyStateView;
class PalomirButton;
class Spinner;

// The window-modal sheet over a discovery run: how many cameras it added by itself, every camera
// it found with "Add" (or "Added" once a camera at that host is configured), and when nothing
// answered, a way to search again or to add a camera by hand. Only "Done" (Return runs it) and
// "Add by hand" stop the run; closing the sheet any other way (Escape) leaves it going. It follows
// the cameras facet while open, rows keyed by the candidate's id. Main thread only.
class DiscoverySheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 560;
    static constexpr int kPadding = 20;
    static constexpr int kSpacing = 14;
    static constexpr int kTitleSize = 17;
    static constexpr int kCountSpacing = 7;
    static constexpr int kCountSymbolSize = 16;
    static constexpr int kCardPadding = 6;
    static constexpr int kCardRadius = 14;
    static constexpr int kListHeight = 220;
    static constexpr int kEmptySpacing = 10;
    static constexpr int kSpinnerSize = 14;
    static constexpr const char* kSearching = "Searching the local network…";

    // `state` must outlive the sheet. Starts nothing: the presenter starts the run (present()).
    explicit DiscoverySheet(AppState& state, QWidget* parent = nullptr);

    // Starts a discovery run (none while one is going) and opens a sheet over `window`; the sheet
    // deletes itself once closed.
    static DiscoverySheet* present(AppState& state, QWidget* window);

    // "Added n camera(s) automatically."; empty at 0.
    static QString autoAddedText(int count);

    QWidget* countRow() const { return countRow_; }
    QLabel* countLabel() const { return countLabel_; }
    QScrollArea* list() const { return list_; }
    QLabel* searchingLabel() const { return searching_; }
    QWidget* emptyState() const { return empty_; }
    PalomirButton* searchAgainButton() const { return searchAgain_; }
    PalomirButton* addByHandButton() const { return addByHand_; }
    Spinner* spinner() const { return spinner_; }
    QLabel* spinnerLabel() const { return spinnerLabel_; }
    PalomirButton* doneButton() const { return done_; }
    // In the order of the list.
    std::vector<DiscoveryCandidateRow*> rows() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* buildCard();
    QWidget* buildEmptyState();
    void refresh();
    void refreshRows();
    bool isConfigured(const DiscoveredCamera& candidate) const;
    void finish();
    void addByHand();

    AppState& state_;
    QWidget* countRow_ = nullptr;
    QLabel* countLabel_ = nullptr;
    QScrollArea* list_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    QLabel* searching_ = nullptr;
    QWidget* empty_ = nullptr;
    PalomirButton* searchAgain_ = nullptr;
    PalomirButton* addByHand_ = nullptr;
    Spinner* spinner_ = nullptr;
    QLabel* spinnerLabel_ = nullptr;
    PalomirButton* done_ = nullptr;
    std::map<std::string, DiscoveryCandidateRow*> rowsByID_;
};

} // namespace palomir
